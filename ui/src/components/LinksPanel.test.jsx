import { fireEvent, screen } from '@testing-library/react';
import LinksPanel from './LinksPanel.jsx';
import { deferred, installFakeBridge, rejectWith, removeFakeBridge } from '../../test/fakeBridge.js';
import { renderWithTheme, settle } from '../../test/renderWithTheme.jsx';

const CONFIG = {
  WEBSITE_URL: 'https://brenvik.example/',
  WIKI_URL: 'https://wiki.brenvik.example/',
  REGISTER_URL: 'https://brenvik.example/register',
  DISCORD_INVITE: 'https://discord.example/invite/brenvik',
};

let fake;
const opened = () => fake.callsTo('plugin:opener|open_url');
const clickAll = () => ['Website', 'Wiki', 'Register', 'Discord'].forEach((name) => fireEvent.click(screen.getByRole('button', { name })));

afterEach(removeFakeBridge);

describe('LinksPanel', () => {
  it('asks for the four addresses at once and opens each with the system handler', async () => {
    const answers = Object.fromEntries(Object.keys(CONFIG).map((key) => [key, deferred()]));
    fake = installFakeBridge({ get_config: ({ key }) => answers[key].promise, 'plugin:opener|open_url': null });
    renderWithTheme(<LinksPanel />);
    await settle();
    // All four asked before any answered.
    expect(fake.callsTo('get_config').map((args) => args.key)).toEqual(['WEBSITE_URL', 'WIKI_URL', 'REGISTER_URL', 'DISCORD_INVITE']);

    // Clicked before the addresses arrived: nothing opens.
    clickAll();
    expect(opened()).toEqual([]);

    for (const [key, answer] of Object.entries(answers)) answer.resolve(CONFIG[key]);
    await settle();
    clickAll();
    expect(opened()).toEqual(Object.values(CONFIG).map((url) => ({ url })));
  });

  it('leaves every button without an address when one lookup is refused', async () => {
    fake = installFakeBridge({
      get_config: ({ key }) => (key === 'DISCORD_INVITE' ? Promise.reject(`Config key '${key}' not set for platform 'linux'`) : CONFIG[key]),
      'plugin:opener|open_url': null,
    });
    renderWithTheme(<LinksPanel />);
    await settle();
    clickAll();
    expect(opened()).toEqual([]);
  });

  it('a refused address shows nothing and raises nothing', async () => {
    fake = installFakeBridge({ get_config: ({ key }) => CONFIG[key], 'plugin:opener|open_url': rejectWith('Not allowed to open url x') });
    renderWithTheme(<LinksPanel />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Wiki' }));
    await settle();
    expect(opened()).toEqual([{ url: CONFIG.WIKI_URL }]);
  });
});
