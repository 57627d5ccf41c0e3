import { createRoot } from 'react-dom/client';
import LauncherApp from './LauncherApp.jsx';

// Rendered once; no StrictMode, whose double mount in development would repeat the page's start-up calls.
createRoot(document.getElementById('root')).render(<LauncherApp />);
