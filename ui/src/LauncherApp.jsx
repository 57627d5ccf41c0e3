import { useState } from 'react';
import Box from '@mui/material/Box';
import CssBaseline from '@mui/material/CssBaseline';
import { ThemeProvider } from '@mui/material/styles';
import windowBackground from '@artwork/window_bg.png';
import launcherTheme from './theme.js';
import TitleBar from './components/TitleBar.jsx';
import MainLayout from './components/MainLayout.jsx';
import UpdateBanner from './components/UpdateBanner.jsx';
import SettingsDialog from './components/SettingsDialog.jsx';

const VIGNETTE =
  'radial-gradient(circle at center, transparent 0%, rgba(0,0,0,0.4) 100%), ' +
  'linear-gradient(180deg, rgba(0,0,0,0.2) 0%, rgba(0,0,0,0.6) 100%)';

export default function LauncherApp() {
  const [settingsOpen, setSettingsOpen] = useState(false);

  return (
    <ThemeProvider theme={launcherTheme}>
      <CssBaseline />
      <Box
        sx={{
          width: '100%',
          height: '100%',
          display: 'flex',
          flexDirection: 'column',
          position: 'relative',
          overflow: 'hidden',
          userSelect: 'none',
          backgroundImage: `url(${windowBackground})`,
          backgroundSize: 'cover',
          backgroundPosition: 'center',
          backgroundRepeat: 'no-repeat',
          // Every child sits above the vignette; :where keeps this rule weaker than a child's own stacking level
          // (the title bar's and the banner's 10).
          '& > :where(:not([data-vignette]))': { position: 'relative', zIndex: 1 },
        }}
      >
        <Box
          aria-hidden
          data-vignette
          sx={{ position: 'absolute', top: 0, right: 0, bottom: 0, left: 0, zIndex: 0, pointerEvents: 'none', background: VIGNETTE }}
        />
        <UpdateBanner />
        <TitleBar onSettingsClick={() => setSettingsOpen(true)} />
        <MainLayout />
        <SettingsDialog open={settingsOpen} onClose={() => setSettingsOpen(false)} />
      </Box>
    </ThemeProvider>
  );
}
