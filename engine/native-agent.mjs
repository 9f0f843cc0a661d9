// Norva's analysis engine: one request on standard input, one result page on standard output.
// Usage: node native-agent.mjs <storage root>
// Nothing but the page goes to stdout; diagnostics go to stderr, which the application discards.

import { handle } from "./lib/agent.mjs";
import { errorPage, serialize } from "./lib/page.mjs";
import { parseRequest, readAll } from "./lib/request.mjs";

async function main() {
  const root = process.argv[2] ?? process.cwd();
  let page;
  try {
    const { request, error } = parseRequest(await readAll(process.stdin));
    page = error ? errorPage(error) : await handle(request, root);
  } catch (failure) {
    console.error(failure?.stack ?? String(failure));
    page = errorPage("分析服务出了问题，这次没能完成分析。");
  }
  process.stdout.write(serialize(page));
  process.exitCode = 0;
}

main();
