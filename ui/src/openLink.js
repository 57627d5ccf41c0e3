import { openUrl } from './bridge.js';

export const isOpenableLink = (url) => typeof url === 'string' && url !== '';

// Opens a non-empty address in the system's browser. Not awaited: a refusal (outside the opener's scope) or a
// failure shows nothing.
export function openLink(url) {
  if (isOpenableLink(url)) openUrl(url).catch(() => {});
}
