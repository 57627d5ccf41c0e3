import Box from '@mui/material/Box';
import Typography from '@mui/material/Typography';
import { keyframes } from '@mui/material/styles';

export const RIVET_SIZE = 10;

const progressShimmer = keyframes`
  from { transform: translateX(-100%); }
  to { transform: translateX(200%); }
`;

const labelPulse = keyframes`
  0%, 100% { opacity: 0.6; }
  50% { opacity: 1; }
`;

const rivetStyle = {
  position: 'absolute',
  width: RIVET_SIZE,
  height: RIVET_SIZE,
  borderRadius: '50%',
  background: 'radial-gradient(circle at 35% 35%, #8a8078, #3a3530 60%, #1a1816)',
  boxShadow: 'inset 0 1px 1px rgba(255,255,255,0.2), 0 1px 2px rgba(0,0,0,0.6)',
  zIndex: 3,
};

const RIVET_CORNERS = [
  { top: -3, left: -3 },
  { top: -3, right: -3 },
  { bottom: -3, left: -3 },
  { bottom: -3, right: -3 },
];

function fillShadow(v) {
  if (v === 0) return 'none';
  if (v === 100) return '0 0 16px rgba(242,175,78,0.6), inset 0 1px 1px rgba(255,255,255,0.3)';
  return '0 0 12px rgba(242,175,78,0.5), 0 0 4px rgba(242,175,78,0.3), inset 0 1px 1px rgba(255,255,255,0.3)';
}

// The metal-framed bar. Shimmer and pulse follow the value alone, not the download state.
export default function ProgressBar({ value, speed }) {
  const v = Number.isFinite(value) ? Math.min(Math.max(value, 0), 100) : 0;
  const active = v > 0 && v < 100;

  return (
    <Box sx={{ display: 'flex', flexDirection: 'column', gap: 1 }}>
      <Box
        data-part="frame"
        sx={{
          position: 'relative',
          height: 36,
          background: 'linear-gradient(180deg, #4a4340 0%, #2a2624 40%, #1a1816 100%)',
          borderRadius: '6px',
          border: '1px solid #5a5550',
          boxShadow: 'inset 0 1px 0 rgba(255,255,255,0.08), 0 2px 8px rgba(0,0,0,0.6), 0 0 1px 1px rgba(0,0,0,0.3)',
          p: '4px',
        }}
      >
        {RIVET_CORNERS.map((corner) => (
          <Box key={Object.keys(corner).join('-')} data-part="rivet" sx={{ ...rivetStyle, ...corner }} />
        ))}
        <Box
          data-part="track"
          sx={{
            position: 'relative',
            width: '100%',
            height: '100%',
            borderRadius: '3px',
            background: 'linear-gradient(180deg, #0a0908 0%, #151210 50%, #1a1614 100%)',
            boxShadow: 'inset 0 2px 4px rgba(0,0,0,0.8), inset 0 -1px 2px rgba(0,0,0,0.4)',
            overflow: 'hidden',
          }}
        >
          <Box
            data-part="fill"
            role="progressbar"
            aria-valuenow={v}
            aria-valuemin={0}
            aria-valuemax={100}
            sx={{
              position: 'absolute',
              top: 0,
              left: 0,
              height: '100%',
              width: `${v}%`,
              borderRadius: '3px',
              background: 'linear-gradient(180deg, #f5c47a 0%, #f2af4e 30%, #c98a2e 70%, #a06820 100%)',
              transition: 'width 0.3s ease-out',
              boxShadow: fillShadow(v),
              overflow: 'hidden',
            }}
          >
            {active && (
              <Box
                data-part="shimmer"
                sx={{
                  position: 'absolute',
                  top: 0,
                  left: 0,
                  width: '50%',
                  height: '100%',
                  background: 'linear-gradient(90deg, transparent 0%, rgba(255,255,255,0.15) 50%, transparent 100%)',
                  animation: `${progressShimmer} 2s ease-in-out infinite`,
                }}
              />
            )}
            <Box
              data-part="gloss"
              sx={{
                position: 'absolute',
                top: 0,
                left: 0,
                right: 0,
                height: '40%',
                borderRadius: '3px 3px 0 0',
                background: 'linear-gradient(180deg, rgba(255,255,255,0.2) 0%, transparent 100%)',
              }}
            />
          </Box>
          <Box
            component="span"
            data-part="label"
            sx={{
              position: 'absolute',
              top: '50%',
              left: '50%',
              transform: 'translate(-50%, -50%)',
              zIndex: 2,
              fontSize: 13,
              fontWeight: 700,
              lineHeight: 1,
              color: '#fff',
              letterSpacing: '1px',
              whiteSpace: 'nowrap',
              textShadow: '0 0 6px rgba(0,0,0,0.9), 0 1px 2px rgba(0,0,0,0.8), 0 0 12px rgba(0,0,0,0.5)',
              animation: active ? `${labelPulse} 2.5s ease-in-out infinite` : 'none',
            }}
          >
            {`${v.toFixed(1)}%`}
          </Box>
        </Box>
      </Box>
      {speed ? (
        <Box sx={{ display: 'flex', justifyContent: 'flex-end', px: '4px' }}>
          <Typography variant="caption" sx={{ color: 'primary.main', fontWeight: 600 }}>
            {speed}
          </Typography>
        </Box>
      ) : null}
    </Box>
  );
}
