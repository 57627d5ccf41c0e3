import { useCallback, useMemo, useState } from 'react';
import { invoke, listen } from '../bridge.js';
import { INITIAL_DOWNLOAD_RECORD, hasPendingUpdate, isReady, nextDownloadRecord } from './transitions.js';

const EVENT_TRIGGERS = [
  ['download-progress', 'progress'],
  ['download-complete', 'complete'],
  ['update-staged', 'staged'],
];

// The download record with its actions. `subscribe` listens to the core's three events and answers one
// promise a subscription, each resolving to the function that ends it.
export function useDownloadState() {
  const [record, setRecord] = useState(INITIAL_DOWNLOAD_RECORD);
  const apply = useCallback((trigger) => setRecord((latest) => nextDownloadRecord(latest, trigger)), []);

  const subscribe = useCallback(
    () => EVENT_TRIGGERS.map(([event, type]) => listen(event, (message) => apply({ type, payload: message.payload }))),
    [apply],
  );

  // A successful answer changes nothing: the events have already moved the record.
  const startDownload = useCallback(async () => {
    apply({ type: 'start' });
    try {
      await invoke('start_download');
    } catch (failure) {
      apply({ type: 'start-rejected', text: String(failure) });
    }
  }, [apply]);

  const applyUpdate = useCallback(async () => {
    apply({ type: 'apply' });
    try {
      await invoke('apply_update');
    } catch (failure) {
      apply({ type: 'apply-rejected', text: String(failure) });
    }
  }, [apply]);

  return useMemo(
    () => ({
      ...record,
      isReady: isReady(record),
      hasPendingUpdate: hasPendingUpdate(record),
      startDownload,
      applyUpdate,
      subscribe,
    }),
    [record, startDownload, applyUpdate, subscribe],
  );
}
