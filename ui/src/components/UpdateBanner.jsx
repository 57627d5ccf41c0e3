import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import LinearProgress from '@mui/material/LinearProgress';
import Typography from '@mui/material/Typography';
import useLauncherUpdate from '../hooks/useLauncherUpdate.js';

const ROW = {
  display: 'flex',
  alignItems: 'center',
  gap: '12px',
  py: 1,
  px: 4,
  background: 'rgba(242, 175, 78, 0.1)',
  borderBottom: '1px solid rgba(242, 175, 78, 0.25)',
  position: 'relative',
  // Above the window's background overlay.
  zIndex: 10,
};

function Line({ children, color = 'text.primary' }) {
  return (
    // The colour through sx: this MUI does not read palette paths such as "error.main" from Typography's color.
    <Typography variant="body2" sx={{ flex: 1, minWidth: 0, color }}>
      {children}
    </Typography>
  );
}

function Action({ label, onClick }) {
  return (
    <Button variant="contained" color="primary" size="small" onClick={onClick}>
      {label}
    </Button>
  );
}

// The launcher's own update notice, the first row of the window; it takes no room while it has nothing to show.
export default function UpdateBanner() {
  const { state, version, progress, downloadUpdate, installUpdate } = useLauncherUpdate();

  let content;
  switch (state) {
    case 'available':
      content = (
        <>
          <Line>
            Launcher update{' '}
            <Box component="strong" sx={{ fontWeight: 700, color: '#f2af4e' }}>
              v{version}
            </Box>{' '}
            available
          </Line>
          <Action label="Download" onClick={downloadUpdate} />
        </>
      );
      break;
    case 'downloading':
      content = (
        <>
          <Line>Downloading update... {progress}%</Line>
          <LinearProgress variant="determinate" value={progress} aria-label="Update download" sx={{ width: 120, flexShrink: 0 }} />
        </>
      );
      break;
    case 'ready':
      content = (
        <>
          <Line>Update ready!</Line>
          {/* A refused restart shows nothing: the banner stays here and the button can be pressed again. */}
          <Action label="Restart now" onClick={() => installUpdate().catch(() => {})} />
        </>
      );
      break;
    case 'error':
      content = <Line color="error.main">Update check failed</Line>;
      break;
    default:
      return null;
  }

  return (
    <Box role="status" data-banner="launcher-update" sx={ROW}>
      {content}
    </Box>
  );
}
