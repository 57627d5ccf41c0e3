import { useEffect, useRef, useState } from 'react';
import Box from '@mui/material/Box';
import CircularProgress from '@mui/material/CircularProgress';
import Typography from '@mui/material/Typography';
import { fetchNews } from '../news.js';
import NewsList from './NewsList.jsx';

// The game's news list, fetched once a page life. A failure looks like an empty list to the player.
export default function NewsPanel() {
  const [items, setItems] = useState([]);
  const [loading, setLoading] = useState(true);
  const bodyRef = useRef(null);

  useEffect(() => {
    let current = true;
    fetchNews()
      .then((news) => {
        if (current) setItems(news);
      })
      .catch((error) => console.error('Error fetching news:', error))
      .finally(() => {
        if (current) setLoading(false);
      });
    return () => {
      current = false;
    };
  }, []);

  let body;
  if (loading) {
    body = (
      <Box sx={{ display: 'flex', justifyContent: 'center', py: 4 }}>
        <CircularProgress size={24} color="primary" aria-label="Loading news" />
      </Box>
    );
  } else if (items.length === 0) {
    body = (
      <Typography variant="body2" sx={{ color: 'text.secondary', py: 2 }}>
        No news available.
      </Typography>
    );
  } else {
    body = <NewsList items={items} scroller={bodyRef} />;
  }

  return (
    <Box sx={{ mt: '2px', height: '100%', display: 'flex', flexDirection: 'column', overflow: 'hidden' }}>
      <Box sx={{ display: 'flex', alignItems: 'center', gap: 1.5, mb: 1.5 }}>
        <Typography
          component="h2"
          sx={{ textTransform: 'uppercase', fontSize: 16, fontWeight: 700, lineHeight: 1.75, letterSpacing: '2px', color: 'primary.main' }}
        >
          News
        </Typography>
        {/* A thin rule fading out to the right of the title. */}
        <Box aria-hidden sx={{ flex: 1, height: '1px', background: 'linear-gradient(90deg, rgba(242,175,78,0.6), transparent)' }} />
      </Box>
      <Box
        data-part="news-body"
        ref={bodyRef}
        sx={{
          flex: 1,
          minHeight: 0,
          overflowY: 'auto',
          pr: 1,
          '&::-webkit-scrollbar': { width: 6 },
          '&::-webkit-scrollbar-track': { background: 'transparent' },
          '&::-webkit-scrollbar-thumb': { background: 'rgba(255,255,255,0.1)', borderRadius: '10px' },
          '&::-webkit-scrollbar-thumb:hover': { background: 'rgba(242,175,78,0.6)' },
        }}
      >
        {body}
      </Box>
    </Box>
  );
}
