// Writing the one result page the application reads from standard output.

/** A page that carries only a message for the user. */
export function errorPage(message) {
  return { error: message };
}

/** The page as compact JSON, without anything around it. */
export function serialize(page) {
  return JSON.stringify(page);
}
