import { useState } from 'react';
import Box from '@mui/material/Box';
import IconButton from '@mui/material/IconButton';
import CloseIcon from '@mui/icons-material/Close';
import SettingsIcon from '@mui/icons-material/Settings';
import { closeWindow, startDragging } from '../bridge.js';

const ICON = { fontSize: 20 };
const BUTTON = { p: '5px', color: 'text.secondary' };

// The window has no native frame: this bar moves it and closes it.
export default function TitleBar({ onSettingsClick }) {
  const [isDragging, setIsDragging] = useState(false);

  const handleMouseDown = async (event) => {
    // Any mouse button drags, but a press that lands on a button belongs to that button.
    if (event.target instanceof Element && event.target.closest('button')) return;
    setIsDragging(true);
    try {
      await startDragging();
    } catch (failure) {
      console.error('Failed to start dragging:', String(failure));
    } finally {
      setIsDragging(false);
    }
  };

  const handleClose = () => {
    // Not awaited: the window goes away at once, whatever else is running.
    closeWindow().catch((failure) => console.error('Failed to close the window:', String(failure)));
  };

  return (
    <Box
      onMouseDown={handleMouseDown}
      sx={{
        height: 40,
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'flex-end',
        px: 1,
        gap: 0.5,
        position: 'relative',
        zIndex: 10,
        userSelect: 'none',
        cursor: isDragging ? 'grabbing' : 'default',
      }}
    >
      <IconButton aria-label="Settings" size="small" onClick={() => onSettingsClick()} sx={{ ...BUTTON, '&:hover': { color: 'primary.main' } }}>
        <SettingsIcon sx={ICON} />
      </IconButton>
      <IconButton aria-label="Close" size="small" onClick={handleClose} sx={{ ...BUTTON, '&:hover': { color: '#ff4444' } }}>
        <CloseIcon sx={ICON} />
      </IconButton>
    </Box>
  );
}
