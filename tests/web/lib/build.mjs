// The build's settings for the core's modules run straight from web/core/, where the bundler would
// write them in: imported first, before any module that reads them.
import { createRequire } from 'node:module';

const { SETTINGS } = createRequire(import.meta.url)('./core.js');
globalThis.BUILD = SETTINGS;
