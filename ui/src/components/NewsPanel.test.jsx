import { fireEvent, screen } from '@testing-library/react';
import NewsPanel from './NewsPanel.jsx';
import { MAX_NEWS_BYTES, NEWS_TYPE_COLORS, newsTypeColor } from '../news.js';
import { deferred, installFakeBridge, rejectWith, removeFakeBridge } from '../../test/fakeBridge.js';
import { renderWithTheme, settle } from '../../test/renderWithTheme.jsx';

let fake;
let log;

function respond(body, status = 200) {
  const text = typeof body === 'string' ? body : JSON.stringify(body);
  return vi.fn(async () => new Response(text, { status }));
}

async function renderNews({ apiUrl = 'https://api.brenvik.example', fetch = respond([]) } = {}) {
  fake = installFakeBridge({
    get_config: ({ key }) => (key === 'API_URL' ? apiUrl : Promise.reject(`Config key '${key}' not set`)),
    'plugin:opener|open_url': null,
  });
  if (typeof apiUrl === 'function') fake.answer('get_config', apiUrl);
  vi.stubGlobal('fetch', fetch);
  renderWithTheme(<NewsPanel />);
  await settle();
  return fetch;
}

const spinner = () => screen.queryByRole('progressbar');
const items = () => [...document.querySelectorAll('[data-news-item]')];
const chip = (item) => item.querySelector('[data-part="chip"]');

beforeEach(() => {
  log = vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  removeFakeBridge();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('NewsPanel request', () => {
  it.each([
    ['https://api.brenvik.example', 'https://api.brenvik.example/launcher/news.php'],
    ['https://api.brenvik.example/', 'https://api.brenvik.example//launcher/news.php'],
    ['https://api.brenvik.example/v2', 'https://api.brenvik.example/v2/launcher/news.php'],
  ])('API_URL %s asks %s, with nothing of its own added', async (apiUrl, url) => {
    const fetch = await renderNews({ apiUrl });
    expect(fetch.mock.calls).toEqual([[url]]);
  });

  it('shows the spinner until the answer arrives', async () => {
    const answer = deferred();
    await renderNews({ fetch: vi.fn(() => answer.promise) });
    expect(spinner()).toBeTruthy();
    answer.resolve(new Response('[{"type":"news","title":"Hello","date":"today"}]'));
    await settle();
    expect(spinner()).toBeNull();
    expect(screen.getByText('Hello')).toBeTruthy();
  });
});

describe('NewsPanel failures', () => {
  it.each([
    ['an empty list', { fetch: respond([]) }, false],
    ['API_URL missing', { apiUrl: rejectWith("Config key 'API_URL' not set for platform 'linux'") }, true],
    ['API_URL not a text', { apiUrl: 42 }, true],
    ['no connection', { fetch: vi.fn(async () => Promise.reject(new TypeError('Load failed'))) }, true],
    ['status 500', { fetch: respond([], 500) }, true],
    ['status 404', { fetch: respond('not found', 404) }, true],
    ['a body that is not JSON', { fetch: respond('<html>oops</html>') }, true],
    ['an object', { fetch: respond({ items: [] }) }, true],
    ['a number', { fetch: respond('3') }, true],
    ['null', { fetch: respond('null') }, true],
    ['an array holding null', { fetch: respond([{ title: 'a' }, null]) }, true],
    ['an array holding a list', { fetch: respond([['update', 'x']]) }, true],
  ])('%s shows "No news available."', async (_name, options, logged) => {
    await renderNews(options);
    expect(spinner()).toBeNull();
    expect(screen.getByText('No news available.')).toBeTruthy();
    expect(items()).toEqual([]);
    if (logged) expect(log.mock.calls.map((call) => call[0])).toEqual(['Error fetching news:']);
    else expect(log).not.toHaveBeenCalled();
  });

  it('names the failing status', async () => {
    await renderNews({ fetch: respond([], 503) });
    expect(String(log.mock.calls[0][1])).toContain('Failed to fetch news');
  });
});

// A list of entries whose JSON text is exactly `bytes` bytes long: the last title is padded to fit.
function listOfBytes(bytes, entries) {
  const list = Array.from({ length: entries }, (_, i) => ({ type: 'news', title: `Entry ${i}`, date: 'd' }));
  const short = bytes - JSON.stringify(list).length;
  if (short < 0) throw new Error('too many entries for the size');
  list[entries - 1].title += 'x'.repeat(short);
  return JSON.stringify(list);
}

// A body that arrives in chunks of the given texts, then as many 64 KiB chunks as asked (endless when Infinity).
function streamed(texts, { extraChunks = 0 } = {}) {
  const encoder = new TextEncoder();
  const pieces = texts.map((t) => (typeof t === 'string' ? encoder.encode(t) : t));
  let sent = 0;
  const stream = new ReadableStream({
    pull(controller) {
      if (pieces.length) controller.enqueue(pieces.shift());
      else if (sent++ < extraChunks) controller.enqueue(new Uint8Array(64 * 1024).fill(0x20));
      else controller.close();
    },
    cancel() {
      stream.cancelled = true;
    },
  });
  return stream;
}

describe('NewsPanel body size', () => {
  it('shows a list of exactly the cap, to its last entry', async () => {
    const text = listOfBytes(MAX_NEWS_BYTES, 12000);
    expect(new TextEncoder().encode(text).length).toBe(MAX_NEWS_BYTES);
    await renderNews({ fetch: respond(text) });
    expect(log).not.toHaveBeenCalled();
    expect(items()[0].textContent).toBe('NEWSdEntry 0');
    // Scrolled to the end (jsdom lays nothing out: the body says its own size).
    const body = document.querySelector('[data-part="news-body"]');
    const scrollHeight = parseFloat(body.firstElementChild.style.height);
    Object.defineProperty(body, 'clientHeight', { configurable: true, value: 500 });
    Object.defineProperty(body, 'scrollTop', { configurable: true, writable: true, value: scrollHeight - 500 });
    fireEvent.scroll(body);
    await settle();
    expect(items().at(-1).textContent).toMatch(/^NEWSdEntry 11999x+$/);
    expect(items().length).toBeLessThan(60);
  });

  it.each([
    ['one byte over the cap', () => respond(listOfBytes(MAX_NEWS_BYTES + 1, 12000))],
    ['200,000 entries', () => respond(JSON.stringify(Array.from({ length: 200000 }, () => ({ type: 'news', title: 't', date: 'd' }))))],
    ['one title of 50 MB', () => respond(JSON.stringify([{ type: 'news', title: 'x'.repeat(50e6), date: 'd' }]))],
  ])('%s is treated as a failed fetch', async (_name, fetch) => {
    await renderNews({ fetch: fetch() });
    expect(spinner()).toBeNull();
    expect(screen.getByText('No news available.')).toBeTruthy();
    expect(items()).toEqual([]);
    expect(log.mock.calls.map((call) => call[0])).toEqual(['Error fetching news:']);
  });

  it('stops an endless body once the cap is passed', async () => {
    const body = streamed(['[{"type":"news","title":"a","date":"d"},'], { extraChunks: Infinity });
    const answer = deferred();
    await renderNews({ fetch: vi.fn(() => answer.promise) });
    answer.resolve(new Response(body));
    await vi.waitFor(() => expect(screen.getByText('No news available.')).toBeTruthy());
    expect(body.cancelled).toBe(true);
    expect(String(log.mock.calls[0][1])).toContain(String(MAX_NEWS_BYTES));
  });

  it('reads a body that arrives in pieces, also one that splits a character', async () => {
    const bytes = new TextEncoder().encode('[{"type":"news","title":"Žluťoučký kůň","date":"d"}]');
    const at = bytes.indexOf(0xc5) + 1; // inside the two bytes of "Ž"
    const fetch = vi.fn(async () => new Response(streamed([bytes.slice(0, at), bytes.slice(at)])));
    await renderNews({ fetch });
    expect(items().map((item) => item.textContent)).toEqual(['NEWSdŽluťoučký kůň']);
  });
});

describe('NewsItem', () => {
  it.each([
    ['update', '#00aeff'],
    ['event', '#f2af4e'],
    ['hotfix', '#ff4444'],
    ['news', '#4caf50'],
    ['Update', '#a0a0a0'],
    ['maintenance', '#a0a0a0'],
    [undefined, '#a0a0a0'],
    ['constructor', '#a0a0a0'],
    ['__proto__', '#a0a0a0'],
  ])('type %s gets %s', (type, color) => {
    expect(newsTypeColor(type)).toBe(color);
  });

  it('keeps the colour table as the chip colours read', () => {
    expect(NEWS_TYPE_COLORS).toEqual({ update: '#00aeff', event: '#f2af4e', hotfix: '#ff4444', news: '#4caf50' });
  });

  it('shows every entry in order, upper-cases the type and keeps the date as sent', async () => {
    await renderNews({
      fetch: respond([
        { type: 'Update', title: 'Patch 1.2', date: '2026-12-01', link: 'https://brenvik.example/1' },
        { type: 'hotfix', title: 'Fix', date: 'yesterday, 17:00' },
      ]),
    });
    const [first, second] = items();
    expect(chip(first).textContent).toBe('UPDATE');
    expect(getComputedStyle(chip(first)).color).toBe('rgb(160, 160, 160)');
    expect(chip(second).textContent).toBe('HOTFIX');
    expect(getComputedStyle(chip(second)).color).toBe('rgb(255, 68, 68)');
    expect(second.textContent).toContain('yesterday, 17:00');
    expect(items().map((item) => item.textContent)).toEqual(['UPDATE2026-12-01Patch 1.2', 'HOTFIXyesterday, 17:00Fix']);
  });

  it.each([
    ['a link', 'https://brenvik.example/news/7', true],
    ['no link', undefined, false],
    ['an empty link', '', false],
    ['a link that is not a text', { href: 'https://x' }, false],
  ])('with %s is clickable: %s', async (_name, link, clickable) => {
    await renderNews({ fetch: respond([{ type: 'news', title: 'Entry', date: 'd', link }]) });
    const [item] = items();
    expect(getComputedStyle(item).cursor).toBe(clickable ? 'pointer' : 'default');
    fireEvent.click(item);
    expect(fake.callsTo('plugin:opener|open_url')).toEqual(clickable ? [{ url: link }] : []);
  });

  it('shows fields as text, never as markup', async () => {
    await renderNews({
      fetch: respond([{ type: 7, title: '<img src=x onerror="alert(1)"><b>bold</b>', date: { day: 1 }, link: 5 }]),
    });
    const [item] = items();
    expect(item.querySelector('img, b')).toBeNull();
    expect(item.textContent).toBe('7{"day":1}<img src=x onerror="alert(1)"><b>bold</b>');
    expect(getComputedStyle(chip(item)).color).toBe('rgb(160, 160, 160)');
  });
});
