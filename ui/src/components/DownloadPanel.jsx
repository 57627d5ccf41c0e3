import { useEffect, useRef, useState } from 'react';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Typography from '@mui/material/Typography';
import PlayArrowIcon from '@mui/icons-material/PlayArrow';
import RefreshIcon from '@mui/icons-material/Refresh';
import SaveAltIcon from '@mui/icons-material/SaveAlt';
import WarningAmberIcon from '@mui/icons-material/WarningAmber';
import { closeWindow, invoke } from '../bridge.js';
import { useDownloadState } from '../download/useDownloadState.js';
import { pickClientName } from '../download/pickClientName.js';
import { formatBytes } from '../download/formatBytes.js';
import { openAndReadSetting } from '../settingsStore.js';
import ProgressBar from './ProgressBar.jsx';

export const CLOSE_ON_LAUNCH_DELAY_MS = 2000;

const PENDING_UPDATE = 'PENDING_UPDATE:';
const GLOW = '0 0 20px rgba(242, 175, 78, 0.3)';
const AMBER_NOTICE = { background: 'rgba(242, 175, 78, 0.12)', border: '1px solid rgba(242, 175, 78, 0.3)' };
const RED_NOTICE = { background: 'rgba(211, 47, 47, 0.15)', border: '1px solid rgba(211, 47, 47, 0.5)' };

// Large buttons keep the component set's sizes (22 px start icon, 22 px or 21 px + border at the sides).
const mainButton = { py: 1.5, flex: 1, fontSize: 18, fontWeight: 700, letterSpacing: '1px' };

function Notice({ look, icon, children, textSx }) {
  return (
    <Box role="status" sx={{ display: 'flex', alignItems: 'center', gap: 1.5, borderRadius: '18px', py: 1.5, px: 2, ...look }}>
      {icon}
      <Typography variant="body2" sx={{ flex: 1, ...textSx }}>
        {children}
      </Typography>
    </Box>
  );
}

// Gets the player from opening the launcher to a running game: starts the client check, follows the core's
// events and offers "Play", "Apply Update" and "Retry".
export default function DownloadPanel() {
  const download = useDownloadState();
  const { state, overallProgress, speed, errors, isReady, hasPendingUpdate, startDownload, applyUpdate, subscribe } = download;
  const clientName = useRef('');
  const autoPlayChecked = useRef(false);
  const [showRunningWarning, setShowRunningWarning] = useState(false);

  useEffect(() => {
    let gone = false;
    const subscriptions = subscribe();
    // The check starts once the core will deliver its events to us, so an up-to-date answer cannot slip past.
    Promise.allSettled(subscriptions).then(() => {
      if (gone) return;
      startDownload();
      pickClientName().then(
        (name) => {
          clientName.current = name;
        },
        () => {},
      );
    });
    return () => {
      gone = true;
      for (const subscription of subscriptions) subscription.then((stop) => stop().catch(() => {}), () => {});
    };
  }, [subscribe, startDownload]);

  const launchGame = async () => {
    if (!clientName.current) return;
    try {
      await invoke('start_game', { clientName: clientName.current });
      if (await openAndReadSetting('closeOnLaunch')) {
        setTimeout(() => {
          closeWindow().catch((failure) => console.error('Failed to close the window:', String(failure)));
        }, CLOSE_ON_LAUNCH_DELAY_MS);
      }
    } catch (failure) {
      const text = String(failure);
      if (text.includes(PENDING_UPDATE)) console.warn('Game launch blocked: pending update');
      else console.error('Failed to start game:', text);
    }
  };

  // Auto-play is consulted once in the page's life, the first time the client is ready.
  useEffect(() => {
    if (!isReady || autoPlayChecked.current) return;
    autoPlayChecked.current = true;
    openAndReadSetting('autoPlay').then(
      (autoPlay) => {
        if (autoPlay) launchGame();
      },
      () => {},
    );
    // launchGame reads the chosen name through its ref, so this runs on isReady alone.
  }, [isReady]);

  useEffect(() => {
    if (!hasPendingUpdate) setShowRunningWarning(false);
    else if (errors.length > 0) setShowRunningWarning(true);
  }, [hasPendingUpdate, errors]);

  return (
    <Box
      sx={{
        display: 'flex',
        flexDirection: 'column',
        gap: 2.5,
        background: 'rgba(255,255,255,0.05)',
        backdropFilter: 'blur(20px)',
        border: '1px solid rgba(255,255,255,0.1)',
        borderRadius: '24px',
        p: 3,
        mt: 1.5,
      }}
    >
      <ProgressBar value={overallProgress} speed={state === 'downloading' ? `${formatBytes(speed)}/s` : undefined} />

      {hasPendingUpdate && !showRunningWarning && (
        <Notice look={AMBER_NOTICE} icon={<SaveAltIcon sx={{ fontSize: 22, color: 'primary.main' }} />}>
          A new update has been downloaded. Close the game to finish the update.
        </Notice>
      )}
      {hasPendingUpdate && showRunningWarning && (
        <Notice
          look={RED_NOTICE}
          icon={<WarningAmberIcon sx={{ fontSize: 22, color: '#f44336' }} />}
          textSx={{ color: '#f44336', fontWeight: 600 }}
        >
          The game is still running! You must close it before the update can be applied.
        </Notice>
      )}
      {state === 'applying' && (
        <Notice look={AMBER_NOTICE} icon={<SaveAltIcon sx={{ fontSize: 22, color: 'primary.main' }} />}>
          Applying update...
        </Notice>
      )}

      <Box sx={{ display: 'flex', alignItems: 'center', gap: 2.5 }}>
        {state === 'error' && (
          <Button
            variant="outlined"
            size="large"
            startIcon={<RefreshIcon />}
            onClick={() => startDownload()}
            sx={{
              py: 1.5,
              fontSize: 16,
              fontWeight: 600,
              letterSpacing: '0.5px',
              color: 'text.primary',
              borderColor: 'rgba(255,255,255,0.2)',
              '&:hover': { borderColor: 'primary.main', background: 'rgba(242, 175, 78, 0.08)' },
            }}
          >
            Retry
          </Button>
        )}
        {hasPendingUpdate ? (
          <Button
            variant="contained"
            size="large"
            disableElevation
            startIcon={<SaveAltIcon />}
            onClick={() => applyUpdate()}
            sx={{ ...mainButton, boxShadow: GLOW, '&:hover': { boxShadow: GLOW } }}
          >
            Apply Update
          </Button>
        ) : (
          <Button
            variant="contained"
            size="large"
            disableElevation
            startIcon={<PlayArrowIcon />}
            disabled={!isReady}
            onClick={() => launchGame()}
            sx={{
              ...mainButton,
              boxShadow: isReady ? GLOW : 'none',
              '&:hover': { boxShadow: isReady ? GLOW : 'none' },
              // A disabled "Play" keeps the gradient; only its text dims.
              '&.Mui-disabled': {
                background: 'linear-gradient(135deg, #f2af4e 0%, #c98a2e 100%)',
                color: 'action.disabled',
                boxShadow: 'none',
              },
            }}
          >
            Play
          </Button>
        )}
      </Box>
    </Box>
  );
}
