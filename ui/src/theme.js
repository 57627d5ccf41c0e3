import { createTheme } from '@mui/material/styles';

const PRIMARY = { main: '#f2af4e', light: '#f5c47a', dark: '#c98a2e' };
const SURFACE = 'rgba(255, 255, 255, 0.05)';
const SURFACE_BORDER = '1px solid rgba(255, 255, 255, 0.1)';
const RADIUS = 12;

// The dark theme every component of the page draws with.
const launcherTheme = createTheme({
  palette: {
    mode: 'dark',
    primary: PRIMARY,
    secondary: { main: '#006eff', light: '#00aeff' },
    background: { default: '#0a0a0c', paper: SURFACE },
    text: { primary: '#ffffff', secondary: '#a0a0a0' },
  },
  typography: {
    fontFamily: "'Outfit', sans-serif",
    fontWeightLight: 300,
    fontWeightRegular: 400,
    fontWeightMedium: 500,
    fontWeightBold: 700,
    button: { textTransform: 'none', fontWeight: 600 },
  },
  shape: { borderRadius: RADIUS },
  components: {
    MuiButton: {
      styleOverrides: {
        root: {
          textTransform: 'none',
          fontWeight: 600,
          borderRadius: RADIUS,
          // The button reads its colour styles from variants, not from per-colour keys.
          variants: [
            {
              props: { variant: 'contained', color: 'primary' },
              style: {
                background: `linear-gradient(135deg, ${PRIMARY.main} 0%, ${PRIMARY.dark} 100%)`,
                color: '#000',
                '&:hover': { background: `linear-gradient(135deg, ${PRIMARY.light} 0%, ${PRIMARY.main} 100%)` },
              },
            },
          ],
        },
      },
    },
    MuiLinearProgress: {
      styleOverrides: {
        root: { height: 6, borderRadius: 10, backgroundColor: SURFACE },
      },
    },
    MuiPaper: {
      styleOverrides: {
        root: { backgroundImage: 'none', backgroundColor: SURFACE, backdropFilter: 'blur(20px)', border: SURFACE_BORDER },
      },
    },
    MuiDialog: {
      styleOverrides: {
        paper: { backgroundColor: 'rgba(20, 20, 24, 0.95)', backdropFilter: 'blur(20px)', border: SURFACE_BORDER },
      },
    },
    MuiSelect: {
      styleOverrides: {
        root: { borderRadius: RADIUS },
      },
    },
  },
});

export default launcherTheme;
