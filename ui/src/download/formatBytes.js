const UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];

// 1536 gives "1.5 KB". The unit is chosen before rounding, so 1,048,575 gives "1024 KB".
export function formatBytes(bytes, decimals = 1) {
  if (!Number.isFinite(bytes) || bytes === 0) return '0 B';
  const magnitude = Math.abs(bytes);
  // Below 1 byte stays in bytes; from 1024^5 up stays in the largest unit.
  const k = Math.min(Math.max(Math.floor(Math.log(magnitude) / Math.log(1024)), 0), UNITS.length - 1);
  const factor = 10 ** decimals;
  const rounded = Math.round((bytes / 1024 ** k) * factor) / factor;
  return `${rounded} ${UNITS[k]}`;
}
