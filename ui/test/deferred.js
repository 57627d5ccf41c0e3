// A promise the test settles by hand, to hold a native answer back until the test wants it.
export default function deferred() {
  let resolve, reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
