// Runs the transpiler off the page's thread, so that a long run never stops the page; the page
// ends a run it no longer wants by terminating this worker and starting another.
importScripts('plix_core.js');

const ready = createPlixModule();

self.onmessage = async (event) => {
  const { id, source, options } = event.data;
  const plix = await ready;
  let result;
  try {
    result = plix.transpile(source, options);
  } catch (failure) {
    // The module stops itself only when it cannot go on (its memory is used up).
    result = { status: 1, output: '', errors: `error: ${options.name}: the transpiler stopped: ${failure}\n` };
  }
  self.postMessage({ id, status: result.status, output: result.output, errors: result.errors });
};
