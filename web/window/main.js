'use strict';

// The window: each module imports only the ones it is built on, and this one brings them all in,
// in that order; start.js, the last, reads the stored ledger and wires the header and the tabs.

import './shell.js';
import './journal.js';
import './saving.js';
import './settings.js';
import './yearclose.js';
import './keep.js';
import './sync.js';
import './hebrew.js';
import './yahrzeit.js';
import './mail.js';
import './periods.js';
import './house.js';
import './funds.js';
import './seats.js';
import './donations.js';
import './congregants.js';
import './batch.js';
import './reports.js';
import './sheets.js';
import './lists.js';
import './reporting.js';
import './start.js';
