import { act, fireEvent, screen } from '@testing-library/react';
import SettingsDialog from './SettingsDialog.jsx';
import { deferred, fakeSettingsStore, installFakeBridge, rejectWith, removeFakeBridge } from '../../test/fakeBridge.js';
import { renderWithTheme, settle } from '../../test/renderWithTheme.jsx';

let fake;
let store;

async function renderDialog({ settings = {}, open = true, ...handlers } = {}) {
  store = fakeSettingsStore(settings);
  fake = installFakeBridge({ repair_client: null, ...store.handlers, ...handlers });
  const onClose = vi.fn();
  const view = renderWithTheme(<SettingsDialog open={open} onClose={onClose} />);
  await settle();
  const reopen = async (next) => {
    view.rerender(<SettingsDialog open={next} onClose={onClose} />);
    await settle();
  };
  return { onClose, reopen };
}

const autoPlay = () => screen.getByRole('switch', { name: /Auto-play/ });
const closeOnLaunch = () => screen.getByRole('switch', { name: /Close on launch/ });
const storeCalls = () => fake.calls.filter(([cmd]) => cmd.startsWith('plugin:store|'));
const LOAD = ['plugin:store|load', { path: 'settings.json', options: { autoSave: true, defaults: {} } }];

afterEach(() => {
  removeFakeBridge();
  vi.restoreAllMocks();
});

describe('SettingsDialog store calls', () => {
  it('opens the store, then reads both keys, on every opening', async () => {
    const { reopen } = await renderDialog({ settings: { autoPlay: true } });
    const opening = [LOAD, ['plugin:store|get', { rid: 1, key: 'autoPlay' }], ['plugin:store|get', { rid: 1, key: 'closeOnLaunch' }]];
    expect(storeCalls()).toEqual(opening);

    await reopen(false);
    expect(storeCalls()).toEqual(opening);
    await reopen(true);
    expect(storeCalls()).toEqual([...opening, ...opening]);
  });

  it('opens the store again and writes one key for each toggle', async () => {
    await renderDialog();
    fake.calls.length = 0;
    fireEvent.click(autoPlay());
    await settle();
    fireEvent.click(closeOnLaunch());
    await settle();
    expect(storeCalls()).toEqual([
      LOAD,
      ['plugin:store|set', { rid: 1, key: 'autoPlay', value: true }],
      LOAD,
      ['plugin:store|set', { rid: 1, key: 'closeOnLaunch', value: false }],
    ]);
    expect(store.values).toEqual({ autoPlay: true, closeOnLaunch: false });
  });
});

describe('SettingsDialog switches', () => {
  it.each([
    ['no file', {}, false, true],
    ['both stored', { autoPlay: true, closeOnLaunch: false }, true, false],
    ['null values', { autoPlay: null, closeOnLaunch: null }, false, true],
  ])('%s: shows the stored values or the defaults', async (_name, settings, auto, close) => {
    await renderDialog({ settings });
    expect(autoPlay().checked).toBe(auto);
    expect(closeOnLaunch().checked).toBe(close);
  });

  it('keeps what it shows when the store cannot be opened or a write fails', async () => {
    const { reopen } = await renderDialog({ settings: { autoPlay: true } });
    fake.answer('plugin:store|load', rejectWith('no application data folder'));
    await reopen(false);
    await reopen(true);
    expect(autoPlay().checked).toBe(true);
    fireEvent.click(closeOnLaunch());
    await settle();
    expect(closeOnLaunch().checked).toBe(false);
  });

  it('a toggle made while the opening reads are pending is not undone by their answer', async () => {
    const read = deferred();
    await renderDialog({ 'plugin:store|get': () => read.promise });
    fireEvent.click(autoPlay());
    await settle();
    await act(async () => read.resolve([false, true]));
    await settle();
    expect(autoPlay().checked).toBe(true);
  });
});

describe('SettingsDialog repair', () => {
  it.each([
    ['answered', null, null],
    ['refused', rejectWith('Cannot repair while the game is running'), 'Cannot repair while the game is running'],
  ])('closes the dialog before it invokes repair_client (%s)', async (_name, answer, logged) => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const order = [];
    const { onClose } = await renderDialog({
      repair_client: (args) => {
        order.push('repair_client');
        return typeof answer === 'function' ? answer(args) : answer;
      },
    });
    onClose.mockImplementation(() => order.push('onClose'));
    fireEvent.click(screen.getByRole('button', { name: 'Repair' }));
    await settle();
    expect(order).toEqual(['onClose', 'repair_client']);
    expect(fake.callsTo('repair_client')).toEqual([{}]);
    if (logged) expect(log).toHaveBeenCalledWith('Repair failed:', logged);
    else expect(log).not.toHaveBeenCalled();
  });

  it('asks to close from its cross and from Escape', async () => {
    const { onClose } = await renderDialog();
    fireEvent.click(screen.getByRole('button', { name: 'Close settings' }));
    fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(2);
    expect(fake.callsTo('repair_client')).toEqual([]);
  });
});
