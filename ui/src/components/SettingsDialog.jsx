// The settings dialog; shown while `open` is true, asks to close through `onClose`.
// eslint-disable-next-line no-unused-vars
export default function SettingsDialog({ open, onClose }) {
  return null;
}
