import { memo } from 'react';
import Box from '@mui/material/Box';
import Typography from '@mui/material/Typography';
import { newsText, newsTypeColor } from '../news.js';
import { isOpenableLink, openLink } from '../openLink.js';

// One entry of the news list. Every field is drawn as text, never as markup.
function NewsItem({ type, title, date, link }) {
  const color = newsTypeColor(type);
  const clickable = isOpenableLink(link);

  return (
    <Box
      data-news-item
      onClick={clickable ? () => openLink(link) : undefined}
      sx={{
        display: 'flex',
        flexDirection: 'column',
        gap: 0.5,
        py: 1.5,
        px: 1,
        borderBottom: '1px solid rgba(255,255,255,0.05)',
        borderRadius: '12px',
        cursor: clickable ? 'pointer' : 'default',
        ...(clickable && { '&:hover': { background: 'rgba(255,255,255,0.03)' } }),
      }}
    >
      <Box sx={{ display: 'flex', alignItems: 'center', gap: 1 }}>
        <Box
          component="span"
          data-part="chip"
          sx={{
            display: 'inline-flex',
            alignItems: 'center',
            height: 20,
            px: 1,
            borderRadius: '10px',
            fontSize: 10,
            fontWeight: 600,
            color,
            background: `${color}22`,
          }}
        >
          {newsText(type).toUpperCase()}
        </Box>
        <Typography variant="caption" sx={{ color: 'text.secondary' }}>
          {newsText(date)}
        </Typography>
      </Box>
      <Typography variant="body2" sx={{ fontWeight: 500 }}>
        {newsText(title)}
      </Typography>
    </Box>
  );
}

// Scrolling draws the list again; an entry that stays in view is not drawn anew.
export default memo(NewsItem);
