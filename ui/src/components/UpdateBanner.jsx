// The launcher's own update notice; it takes no room while it has nothing to show.
export default function UpdateBanner() {
  return null;
}
