// The pages' entry: the core as their global Core.

import Core from './index.js';

globalThis.Core = Core;
