// The settings dialog; shown while `open` is true, asks to close through `onClose`.
export default function SettingsDialog({ open, onClose }) {
  return null;
}
