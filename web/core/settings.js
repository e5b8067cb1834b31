// The build's settings. The bundler writes the configured values in place of BUILD.site and the
// others; code run straight from the modules (the tests) sets globalThis.BUILD before it loads them.

export const SITE = BUILD.site;
export const SITEHOST = BUILD.siteHost;
export const WHATSAPP = BUILD.whatsapp;
