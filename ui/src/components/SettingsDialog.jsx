import { useEffect, useRef, useState } from 'react';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Dialog from '@mui/material/Dialog';
import DialogContent from '@mui/material/DialogContent';
import DialogTitle from '@mui/material/DialogTitle';
import Divider from '@mui/material/Divider';
import FormControlLabel from '@mui/material/FormControlLabel';
import IconButton from '@mui/material/IconButton';
import Switch from '@mui/material/Switch';
import Typography from '@mui/material/Typography';
import BuildIcon from '@mui/icons-material/Build';
import CloseIcon from '@mui/icons-material/Close';
import { invoke } from '../bridge.js';
import { SETTING_DEFAULTS, openSettingsStore, readSetting, writeSetting } from '../settingsStore.js';

const SWITCHES = [
  { key: 'autoPlay', label: 'Auto-play', caption: 'Automatically launch the game when files are up to date' },
  { key: 'closeOnLaunch', label: 'Close on launch', caption: 'Close the launcher after starting the game' },
];

function SettingSwitch({ label, caption, checked, onChange }) {
  return (
    <FormControlLabel
      sx={{ mx: 0, alignItems: 'center' }}
      control={<Switch color="primary" checked={checked} onChange={(event) => onChange(event.target.checked)} />}
      label={
        <Box>
          <Typography variant="body2">{label}</Typography>
          <Typography variant="caption" sx={{ color: 'text.secondary', display: 'block' }}>
            {caption}
          </Typography>
        </Box>
      }
    />
  );
}

// The two settings and the repair action. The switches keep their values while the dialog is closed; every
// opening reads the store again.
export default function SettingsDialog({ open, onClose }) {
  const [values, setValues] = useState(SETTING_DEFAULTS);
  // A switch toggled while the opening's reads are under way keeps the player's value, not the older answer.
  const toggledSinceOpening = useRef(new Set());

  useEffect(() => {
    if (!open) return;
    let current = true;
    toggledSinceOpening.current.clear();
    (async () => {
      const rid = await openSettingsStore();
      const autoPlay = await readSetting(rid, 'autoPlay');
      const closeOnLaunch = await readSetting(rid, 'closeOnLaunch');
      if (!current) return;
      const read = { autoPlay, closeOnLaunch };
      setValues((latest) => {
        const next = { ...latest };
        for (const key of Object.keys(read)) if (!toggledSinceOpening.current.has(key)) next[key] = read[key];
        return next;
      });
    })().catch(() => {
      // The switches keep what they show.
    });
    return () => {
      current = false;
    };
  }, [open]);

  const toggle = (key, value) => {
    toggledSinceOpening.current.add(key);
    setValues((latest) => ({ ...latest, [key]: value }));
    // A failed write leaves the switch showing the new value; nothing is reported.
    writeSetting(key, value).catch(() => {});
  };

  const repair = () => {
    onClose();
    invoke('repair_client').catch((failure) => console.error('Repair failed:', String(failure)));
  };

  return (
    <Dialog open={open} onClose={() => onClose()} fullWidth maxWidth="xs" aria-labelledby="settings-title">
      <DialogTitle id="settings-title" sx={{ display: 'flex', alignItems: 'center', justifyContent: 'space-between', pb: 1 }}>
        <Typography component="span" sx={{ fontSize: 20, fontWeight: 700, lineHeight: 1.6 }}>
          Settings
        </Typography>
        <IconButton aria-label="Close settings" size="small" onClick={() => onClose()}>
          <CloseIcon fontSize="small" />
        </IconButton>
      </DialogTitle>
      <DialogContent>
        <Box sx={{ display: 'flex', flexDirection: 'column', gap: 1, pt: 1 }}>
          {SWITCHES.map(({ key, label, caption }) => (
            <SettingSwitch key={key} label={label} caption={caption} checked={values[key]} onChange={(value) => toggle(key, value)} />
          ))}
          <Divider sx={{ my: 1, borderColor: 'rgba(255,255,255,0.1)' }} />
          <Box>
            <Typography variant="body2" sx={{ mb: 0.5 }}>
              Repair game files
            </Typography>
            <Typography variant="caption" sx={{ color: 'text.secondary', display: 'block', mb: 1.5 }}>
              Delete all game files and re-download from scratch
            </Typography>
            <Button
              variant="outlined"
              size="small"
              startIcon={<BuildIcon />}
              onClick={repair}
              sx={{
                fontSize: 13,
                fontWeight: 600,
                color: 'text.primary',
                borderColor: 'rgba(255,255,255,0.2)',
                '&:hover': { borderColor: 'error.main', background: 'rgba(244, 67, 54, 0.08)' },
              }}
            >
              Repair
            </Button>
          </Box>
        </Box>
      </DialogContent>
    </Dialog>
  );
}
