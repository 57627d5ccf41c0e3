// The download record and how each event or command answer moves it. Pure: the hook applies every trigger to
// the latest record, in arrival order.

export const INITIAL_DOWNLOAD_RECORD = Object.freeze({ state: 'idle', overallProgress: 0, speed: 0, errors: [] });

export const isReady = (record) => record.state === 'complete' || record.state === 'up-to-date';
export const hasPendingUpdate = (record) => record.state === 'pending_update';

const STILL_RUNNING = 'still running';

function textList(errors) {
  return Array.isArray(errors) ? errors.map(String) : [];
}

// trigger: {type: 'progress' | 'complete' | 'staged' | 'start' | 'start-rejected' | 'apply' | 'apply-rejected',
//           payload?, text?}
export function nextDownloadRecord(record, trigger) {
  switch (trigger.type) {
    case 'progress': {
      const { received, total, speed } = trigger.payload ?? {};
      if (total === 0) return { ...record, state: 'up-to-date', overallProgress: 100 };
      // A payload without a positive total cannot be placed on the bar; it moves nothing.
      if (!(typeof total === 'number' && total > 0)) return record;
      return {
        ...record,
        state: record.state === 'applying' ? 'applying' : 'downloading',
        overallProgress: (Number(received) / total) * 100,
        speed,
      };
    }
    case 'complete': {
      const { success, errors, files_downloaded: files } = trigger.payload ?? {};
      // Only an explicit success enables "Play"; anything else counts as the failure it may be.
      if (success !== true) return { ...record, state: 'error', speed: 0, errors: textList(errors) };
      return { ...record, state: files > 0 ? 'complete' : 'up-to-date', overallProgress: 100, speed: 0, errors: textList(errors) };
    }
    case 'staged':
      return { ...record, state: 'pending_update', overallProgress: 100, speed: 0, errors: [] };
    case 'start':
      return { ...record, state: 'checking', errors: [] };
    case 'start-rejected':
      return { ...record, state: 'error', errors: [trigger.text] };
    case 'apply':
      return { ...record, state: 'applying', errors: [] };
    case 'apply-rejected':
      return { ...record, state: trigger.text.includes(STILL_RUNNING) ? 'pending_update' : 'error', errors: [trigger.text] };
    default:
      return record;
  }
}
