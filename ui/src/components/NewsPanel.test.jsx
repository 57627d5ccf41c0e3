import { fireEvent, screen } from '@testing-library/react';
import NewsPanel from './NewsPanel.jsx';
import { NEWS_TYPE_COLORS, newsTypeColor } from '../news.js';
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
