import { invoke } from './bridge.js';

// The page's only way to read a value of the launcher configuration. A rejection
// ("Config key '...' not set for platform '...'") is passed on unchanged.
export function getConfig(key) {
  return invoke('get_config', { key });
}
