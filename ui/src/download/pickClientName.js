import { invoke } from '../bridge.js';
import { getConfig } from '../config.js';

const ENGINE_LABELS = { 1: 'directx', 2: 'opengl' };

const firstContaining = (labels, word) => labels.find((label) => label.toLowerCase().includes(word));

// The CLIENTS label to start: the one matching the graphics engine the client was last set to, else the first
// DirectX one, else the first. Empty when CLIENTS has no labels; a rejection of CLIENTS is passed on.
export async function pickClientName() {
  const clients = await getConfig('CLIENTS');
  const labels = clients !== null && typeof clients === 'object' && !Array.isArray(clients) ? Object.keys(clients) : [];
  if (labels.length === 0) return '';
  let engine;
  try {
    engine = await invoke('get_graphics_engine');
  } catch {
    engine = undefined;
  }
  const preferred = Object.hasOwn(ENGINE_LABELS, engine) ? firstContaining(labels, ENGINE_LABELS[engine]) : undefined;
  return preferred ?? firstContaining(labels, 'directx') ?? labels[0];
}
