import { loadStore, storeGet, storeSet } from './bridge.js';

// The page's settings live in the framework's store "settings.json". The defaults live here, in the readers,
// not in the file: the store is opened without default values, and a key is absent until first toggled.
const SETTINGS_FILE = 'settings.json';
const STORE_OPTIONS = { autoSave: true, defaults: {} };

export const SETTING_DEFAULTS = { autoPlay: false, closeOnLaunch: true };

// Every access opens the store again; after the first open in a run the framework answers the store already open.
export function openSettingsStore() {
  return loadStore(SETTINGS_FILE, STORE_OPTIONS);
}

// The stored value, or the key's default when it is absent or null. Only a stored true counts as on, so a
// hand-edited value of another kind never starts or closes anything by surprise.
export async function readSetting(rid, key) {
  const [value, present] = await storeGet(rid, key);
  if (!present || value === null || value === undefined) return SETTING_DEFAULTS[key];
  return value === true;
}

export async function openAndReadSetting(key) {
  const rid = await openSettingsStore();
  return readSetting(rid, key);
}

export async function writeSetting(key, value) {
  const rid = await openSettingsStore();
  await storeSet(rid, key, value);
}
