import { useEffect, useState } from 'react';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import ForumIcon from '@mui/icons-material/Forum';
import MenuBookIcon from '@mui/icons-material/MenuBook';
import PersonAddIcon from '@mui/icons-material/PersonAdd';
import PublicIcon from '@mui/icons-material/Public';
import { getConfig } from '../config.js';
import { openLink } from '../openLink.js';

const LINKS = [
  { label: 'Website', Icon: PublicIcon, configKey: 'WEBSITE_URL', stateKey: 'website' },
  { label: 'Wiki', Icon: MenuBookIcon, configKey: 'WIKI_URL', stateKey: 'wiki' },
  { label: 'Register', Icon: PersonAddIcon, configKey: 'REGISTER_URL', stateKey: 'register' },
  { label: 'Discord', Icon: ForumIcon, configKey: 'DISCORD_INVITE', stateKey: 'discord' },
];

const NO_LINKS = { website: '', wiki: '', register: '', discord: '' };

// The community's four web pages, opened in the system's browser.
export default function LinksPanel() {
  const [links, setLinks] = useState(NO_LINKS);

  useEffect(() => {
    let current = true;
    // All four or none: one missing key leaves every button without an address.
    Promise.all(LINKS.map(({ configKey }) => getConfig(configKey))).then(
      (urls) => {
        if (current) setLinks(Object.fromEntries(LINKS.map(({ stateKey }, i) => [stateKey, urls[i]])));
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, []);

  return (
    <Box sx={{ pt: '4px', display: 'flex', flexDirection: 'column', gap: 1.5 }}>
      {LINKS.map(({ label, Icon, stateKey }) => (
        <Button
          key={stateKey}
          variant="outlined"
          fullWidth
          startIcon={<Icon sx={{ fontSize: 20 }} />}
          onClick={() => openLink(links[stateKey])}
          sx={{
            justifyContent: 'flex-start',
            textAlign: 'left',
            py: '9.6px',
            color: 'text.primary',
            borderColor: 'rgba(255,255,255,0.1)',
            background: 'rgba(255,255,255,0.03)',
            backdropFilter: 'blur(10px)',
            '& .MuiButton-startIcon > *:nth-of-type(1)': { fontSize: 20 },
            '&:hover': { borderColor: 'primary.main', background: 'rgba(242, 175, 78, 0.08)' },
          }}
        >
          {label}
        </Button>
      ))}
    </Box>
  );
}
