export default '/assets/window_bg-test.png';
