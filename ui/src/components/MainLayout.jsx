import Box from '@mui/material/Box';
import DownloadPanel from './DownloadPanel.jsx';
import LinksPanel from './LinksPanel.jsx';
import NewsPanel from './NewsPanel.jsx';

// The main area under the title bar: community links on the left, news on the right, the download panel across
// the bottom row.
export default function MainLayout() {
  return (
    <Box
      sx={{
        flex: 1,
        minHeight: 0,
        position: 'relative',
        zIndex: 1,
        overflow: 'hidden',
        display: 'grid',
        gridTemplateColumns: '280px 1fr',
        gridTemplateRows: '1fr auto',
        gap: 3,
        px: 4,
        pb: 4,
        pt: 0,
      }}
    >
      <Box data-cell="links" sx={{ gridColumn: 1, gridRow: 1, minHeight: 0 }}>
        <LinksPanel />
      </Box>
      <Box data-cell="news" sx={{ gridColumn: 2, gridRow: 1, minHeight: 0, overflow: 'hidden' }}>
        <NewsPanel />
      </Box>
      <Box data-cell="download" sx={{ gridColumn: '1 / 3', gridRow: 2 }}>
        <DownloadPanel />
      </Box>
    </Box>
  );
}
