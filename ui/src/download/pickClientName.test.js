import { pickClientName } from './pickClientName.js';
import { installFakeBridge, rejectWith, removeFakeBridge } from '../../test/fakeBridge.js';

afterEach(removeFakeBridge);

const BOTH = { '64-bit DirectX': 'brenvik_dx.exe', '64-bit OpenGL': 'brenvik_gl.exe' };

describe('pickClientName', () => {
  it.each([
    ['engine 1 picks DirectX', BOTH, 1, '64-bit DirectX'],
    ['engine 2 picks OpenGL', BOTH, 2, '64-bit OpenGL'],
    ['engine 0 falls back to DirectX', BOTH, 0, '64-bit DirectX'],
    ['an engine rejection falls back to DirectX', BOTH, rejectWith('no APPDATA'), '64-bit DirectX'],
    ['labels keep the order of the answer', { 'OpenGL Legacy': 'a', 'DirectX 11': 'b', 'DirectX 9': 'c' }, 5, 'DirectX 11'],
    ['no DirectX label: engine 1 takes the first', { 'Vulkan': 'v', 'OpenGL': 'o' }, 1, 'Vulkan'],
    ['a single OpenGL label whatever the engine', { OpenGL: 'o' }, 1, 'OpenGL'],
    ['matching ignores case', { 'Legacy': 'l', 'opengl core': 'o' }, 2, 'opengl core'],
    ['empty CLIENTS', {}, 1, ''],
  ])('%s', async (_name, clients, engine, expected) => {
    installFakeBridge({ get_config: clients, get_graphics_engine: engine });
    await expect(pickClientName()).resolves.toBe(expected);
  });

  it('asks for CLIENTS and nothing of the engine when there are no labels', async () => {
    const fake = installFakeBridge({ get_config: {}, get_graphics_engine: 1 });
    await pickClientName();
    expect(fake.calls).toEqual([['get_config', { key: 'CLIENTS' }]]);
  });

  it('passes a rejection of CLIENTS on', async () => {
    installFakeBridge({ get_config: rejectWith("Config key 'CLIENTS' not set for platform 'linux'"), get_graphics_engine: 1 });
    await expect(pickClientName()).rejects.toBe("Config key 'CLIENTS' not set for platform 'linux'");
  });
});
