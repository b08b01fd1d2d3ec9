// Runs the transpiler off the page's thread, so that a long run never stops the page; the page
// ends a run it no longer wants by terminating this worker and starting another.
importScripts('plix_core.js');

const ready = createPlixModule();

self.onmessage = async (event) => {
  const { id, source, options } = event.data;
  const plix = await ready;
  let result;
  let broken = false;
  try {
    result = plix.transpile(source, options);
  } catch (failure) {
    // The module stops itself only when it cannot go on; the page then starts a fresh worker.
    result = { status: 1, output: '', errors: `error: ${options.name}: the transpiler stopped: ${failure}\n` };
    broken = true;
  }
  self.postMessage({ id, status: result.status, output: result.output, errors: result.errors, broken });
};
