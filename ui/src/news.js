import { getConfig } from './config.js';

export const NEWS_PATH = '/launcher/news.php';

// Category to chip colour, exact and case-sensitive ("Update" is grey).
export const NEWS_TYPE_COLORS = Object.freeze({
  update: '#00aeff',
  event: '#f2af4e',
  hotfix: '#ff4444',
  news: '#4caf50',
});
export const OTHER_NEWS_COLOR = '#a0a0a0';

export function newsTypeColor(type) {
  // Own keys only: "constructor" or "__proto__" from a server must not pick up an object's inherited members.
  return typeof type === 'string' && Object.hasOwn(NEWS_TYPE_COLORS, type) ? NEWS_TYPE_COLORS[type] : OTHER_NEWS_COLOR;
}

// A field as the page shows it: texts as they are, other JSON values in their JSON form, nothing for absent.
export function newsText(value) {
  if (value === undefined || value === null) return '';
  return typeof value === 'string' ? value : JSON.stringify(value);
}

// A news list is a few kilobytes; a larger body is refused as it arrives, before it can fill the page's memory.
export const MAX_NEWS_BYTES = 1024 * 1024;

// The body as UTF-8 text (as Response.text() reads it), counted while it streams; more than limit bytes rejects
// and stops the transfer.
export async function readCappedText(response, limit) {
  if (!response.body) return '';
  const reader = response.body.getReader();
  const chunks = [];
  let received = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    received += value.byteLength;
    if (received > limit) {
      reader.cancel().catch(() => {});
      throw new Error(`News list is larger than ${limit} bytes`);
    }
    chunks.push(value);
  }
  const whole = new Uint8Array(received);
  let at = 0;
  for (const chunk of chunks) {
    whole.set(chunk, at);
    at += chunk.byteLength;
  }
  return new TextDecoder().decode(whole);
}

const isEntry = (element) => element !== null && typeof element === 'object' && !Array.isArray(element);

// The news list from the game's web API. Rejects on any failure, including a body that is JSON but not a list
// of entries, so the caller treats them all alike.
export async function fetchNews() {
  const apiUrl = await getConfig('API_URL');
  if (typeof apiUrl !== 'string') throw new Error('API_URL is not a text');
  // Joined exactly as configured: a value ending in "/" gives two slashes.
  const response = await fetch(apiUrl + NEWS_PATH);
  if (!response.ok) throw new Error('Failed to fetch news');
  const body = JSON.parse(await readCappedText(response, MAX_NEWS_BYTES));
  if (!Array.isArray(body) || !body.every(isEntry)) throw new Error('News list is not an array of objects');
  return body;
}
