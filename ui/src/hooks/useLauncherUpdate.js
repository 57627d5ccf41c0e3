import { useCallback, useEffect, useState } from 'react';
import { checkLauncherUpdate, downloadAndInstallLauncherUpdate, restartLauncher } from '../bridge.js';

export const CHECK_TIMEOUT_MS = 10_000;
export const INITIAL_UPDATE = Object.freeze({ state: 'checking', version: '', progress: 0 });

// Percent of the package received, to the nearest integer with halves rounding up; 0 while the size is unknown.
// Integer arithmetic, so 1 of 8 gives exactly 13 rather than whatever 12.499... rounds to.
export function percentOf(received, total) {
  if (!(total > 0)) return 0;
  return Math.min(100, Math.floor((received * 200 + total) / (2 * total)));
}

// The next record after `change`; always built from the latest record, so a late answer keeps what it does not set.
export function nextUpdate(record, change) {
  const waiting = record.state === 'checking' || record.state === 'idle';
  switch (change.type) {
    case 'check-found':
      // Also after the timer gave up: a late answer still offers the update.
      return waiting ? { state: 'available', version: change.version, progress: 0 } : record;
    case 'check-empty':
    case 'check-failed':
      return waiting ? { ...record, state: 'idle' } : record;
    case 'timeout':
      return record.state === 'checking' ? { ...record, state: 'idle' } : record;
    case 'download-started':
      return { ...record, state: 'downloading', progress: 0 };
    case 'download-progress':
      return change.total > 0 ? { ...record, progress: percentOf(change.received, change.total) } : record;
    case 'download-finished':
      return { ...record, state: 'ready', progress: 100 };
    case 'download-failed':
      return { ...record, state: 'error' };
    default:
      return record;
  }
}

function storedHandle() {
  return window.__launcherUpdate ?? null;
}

// The launcher's own update: one check per page life, then download, install and restart on request.
export default function useLauncherUpdate() {
  const [record, setRecord] = useState(INITIAL_UPDATE);
  const apply = useCallback((change) => setRecord((latest) => nextUpdate(latest, change)), []);

  useEffect(() => {
    let placed = true;
    // The timer only ends the waiting; it does not stop the check.
    const timer = setTimeout(() => apply({ type: 'timeout' }), CHECK_TIMEOUT_MS);
    checkLauncherUpdate().then(
      (update) => {
        if (!placed) return;
        if (!update) {
          apply({ type: 'check-empty' });
          return;
        }
        apply({ type: 'check-found', version: update.version });
        window.__launcherUpdate = update;
      },
      (failure) => {
        if (!placed) return;
        console.error('Update check failed:', String(failure));
        apply({ type: 'check-failed' });
      },
    );
    return () => {
      placed = false;
      clearTimeout(timer);
    };
  }, [apply]);

  const downloadUpdate = useCallback(async () => {
    const update = storedHandle();
    if (!update) return;
    apply({ type: 'download-started' });
    let received = 0;
    let total = 0;
    const onEvent = (message) => {
      switch (message?.event) {
        case 'Started':
          total = message.data?.contentLength || 0;
          break;
        case 'Progress':
          received += message.data?.chunkLength ?? 0;
          apply({ type: 'download-progress', received, total });
          break;
        case 'Finished':
          apply({ type: 'download-finished' });
          break;
        default:
          break;
      }
    };
    try {
      await downloadAndInstallLauncherUpdate(update.rid, onEvent);
    } catch {
      // The failure's own text is not shown: the banner says "Update check failed" and nothing more.
      apply({ type: 'download-failed' });
    }
  }, [apply]);

  // A refused restart rejects to the caller; the record stays "ready".
  const installUpdate = useCallback(async () => {
    await restartLauncher();
  }, []);

  return { ...record, downloadUpdate, installUpdate };
}
