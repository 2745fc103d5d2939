'use strict';
// The matrix as a page: shows what the program sends over the WebSocket and sends a press and
// a release for every button that a finger, the mouse, a pen or the keyboard holds.
(function () {
    const COLUMNS = 18;
    const ROWS = 17;
    const EXTRA_ROW = 16;
    const SHIFT_X = 16;
    const PROTOCOL_VERSION = 1;
    // Close codes the program ends a connection with (see the README).
    const CLOSE_ADDRESS_CHANGED = 4403;
    const CLOSE_FULL = 4429;
    const FIRST_RETRY_MS = 100;
    const LAST_RETRY_MS = 2000;

    // The row labels of each layout, as the program's window shows them; the last belongs to
    // the extra row.
    const ROW_NAMES = {
        8: ['Mute', 'Solo', 'UpperTrk', 'Keyboard', 'Patterns', 'Tracks', 'Grid', 'Alt', 'Shift'],
        16: ['Start', 'Stop', 'Mute', 'Solo', '', '', '', '', '', '', '303', 'Keyboard',
             'Patterns', 'Tracks', 'Grid', 'Alt', 'Shift'],
    };

    const surface = document.getElementById('surface');
    const status = document.getElementById('status');
    const key = new URLSearchParams(location.search).get('k') || '';

    const buttons = []; // by cell index y * 18 + x; none for (17, 16), never shown
    const labels = []; // [number, name] for each row 0-16
    let gridRows = 0;

    function isShown(x, y, rows) {
        return y < rows || (y === EXTRA_ROW && x <= SHIFT_X);
    }

    function nameOf(x, y) {
        if (x === SHIFT_X && y === EXTRA_ROW) return 'Shift';
        if (y === EXTRA_ROW) return 'extra row, column ' + (x + 1);
        if (x >= 16) return 'extra column ' + x + ', row ' + (y + 1);
        return 'row ' + (y + 1) + ', column ' + (x + 1);
    }

    // Top-left corner of a cell's tile in the window's pixels.
    function cornerOf(x, y, rows) {
        const belowGrid = 40 * rows + 10;
        if (x === SHIFT_X && y === EXTRA_ROW) return [150, belowGrid];
        if (y === EXTRA_ROW) return [202 + 40 * x, belowGrid + 2];
        if (x === 16) return [150, 2 + 40 * y];
        if (x === 17) return [100, 2 + 40 * y];
        return [202 + 40 * x, 2 + 40 * y];
    }

    function place(element, left, top) {
        element.style.setProperty('--x', left);
        element.style.setProperty('--y', top);
    }

    function build() {
        for (let y = 0; y < ROWS; ++y) {
            const number = document.createElement('div');
            const name = document.createElement('div');
            number.className = 'label number';
            name.className = 'label name';
            for (const label of [number, name]) {
                label.setAttribute('aria-hidden', 'true');
                surface.appendChild(label);
            }
            labels.push([number, name]);

            for (let x = 0; x < COLUMNS; ++x) {
                if (x === 17 && y === EXTRA_ROW) continue;
                const button = document.createElement('button');
                button.type = 'button';
                button.className = 'b';
                button.dataset.x = x;
                button.dataset.y = y;
                button.dataset.led = 'off';
                button.setAttribute('aria-label', nameOf(x, y));
                button.setAttribute('aria-pressed', 'false');
                surface.appendChild(button);
                buttons[y * COLUMNS + x] = button;
            }
        }
    }

    function setLayout(rows) {
        if (rows === gridRows) return;
        gridRows = rows;
        surface.classList.toggle('rows8', rows === 8);
        buttons.forEach((button, cell) => {
            if (!button) return;
            const x = cell % COLUMNS;
            const y = Math.floor(cell / COLUMNS);
            button.hidden = !isShown(x, y, rows);
            place(button, ...cornerOf(x, y, rows));
        });
        labels.forEach(([number, name], row) => {
            const shown = row <= rows;
            number.hidden = name.hidden = !shown;
            if (!shown) return;
            const top = row < rows ? 40 * row : 40 * rows + 10;
            number.textContent = row < rows ? String(row + 1) : '';
            name.textContent = ROW_NAMES[rows][row];
            place(number, 75, top);
            place(name, 0, top);
        });
    }

    function rowsOf(layout) {
        return layout === '16x8+X' ? 8 : 16;
    }

    function setLed(x, y, led) {
        const button = buttons[y * COLUMNS + x];
        if (button) button.dataset.led = led;
    }

    function setHeld(x, y, held) {
        const button = buttons[y * COLUMNS + x];
        if (button) button.setAttribute('aria-pressed', held ? 'true' : 'false');
    }

    function apply(message) {
        if (message.v !== PROTOCOL_VERSION) return;
        switch (message.type) {
            case 'state':
                setLayout(rowsOf(message.layout));
                message.leds.forEach((row, y) => row.forEach((led, x) => setLed(x, y, led)));
                buttons.forEach((button) => button && button.setAttribute('aria-pressed', 'false'));
                message.held.forEach(([x, y]) => setHeld(x, y, true));
                break;
            case 'layout':
                setLayout(rowsOf(message.layout));
                break;
            case 'leds':
                message.leds.forEach(([x, y, led]) => setLed(x, y, led));
                break;
            case 'held':
                message.held.forEach(([x, y, held]) => setHeld(x, y, held));
                break;
        }
    }

    // --- Presses: each pointer (finger, mouse, pen) and key holds the button it began on.

    let socket = null;
    const pointerCells = new Map(); // pointer id -> cell index
    const holders = new Map(); // cell index -> number of pointers and keys holding it

    function send(type, cell) {
        if (socket && socket.readyState === WebSocket.OPEN) {
            socket.send(JSON.stringify({
                v: PROTOCOL_VERSION, type, x: cell % COLUMNS, y: Math.floor(cell / COLUMNS),
            }));
        }
    }

    function hold(cell) {
        const count = (holders.get(cell) || 0) + 1;
        holders.set(cell, count);
        if (count === 1) send('press', cell);
    }

    function letGo(cell) {
        const count = holders.get(cell);
        if (!count) return;
        if (count > 1) {
            holders.set(cell, count - 1);
        } else {
            holders.delete(cell);
            send('release', cell);
        }
    }

    function cellOf(button) {
        return Number(button.dataset.y) * COLUMNS + Number(button.dataset.x);
    }

    surface.addEventListener('pointerdown', (event) => {
        const button = event.target.closest('.b');
        if (!button || button.hidden || (event.pointerType === 'mouse' && event.button !== 0)) {
            return;
        }
        event.preventDefault();
        if (pointerCells.has(event.pointerId)) return;
        // Captured, the pointer stays with this button wherever it moves until it lifts.
        button.setPointerCapture(event.pointerId);
        const cell = cellOf(button);
        pointerCells.set(event.pointerId, cell);
        hold(cell);
    });

    function pointerEnded(event) {
        if (!pointerCells.has(event.pointerId)) return;
        const cell = pointerCells.get(event.pointerId);
        pointerCells.delete(event.pointerId);
        letGo(cell);
    }

    for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) {
        surface.addEventListener(type, pointerEnded);
    }

    const keyCells = new Map(); // key code -> cell index
    surface.addEventListener('keydown', (event) => {
        const button = event.target.closest('.b');
        if (!button || (event.key !== ' ' && event.key !== 'Enter')) return;
        event.preventDefault();
        if (event.repeat || keyCells.has(event.code)) return;
        keyCells.set(event.code, cellOf(button));
        hold(cellOf(button));
    });
    surface.addEventListener('keyup', (event) => {
        if (!keyCells.has(event.code)) return;
        event.preventDefault();
        const cell = keyCells.get(event.code);
        keyCells.delete(event.code);
        letGo(cell);
    });
    surface.addEventListener('focusout', () => {
        keyCells.forEach((cell) => letGo(cell));
        keyCells.clear();
    });

    for (const type of ['contextmenu', 'selectstart', 'gesturestart', 'dblclick']) {
        document.addEventListener(type, (event) => event.preventDefault());
    }

    // --- The connection: reconnects by itself, backing off to 2 s.

    let retryMs = FIRST_RETRY_MS;

    // Shown while the page is not connected, over a dimmed matrix.
    function showStatus(text) {
        status.textContent = text || '';
        status.hidden = !text;
        document.body.classList.toggle('offline', !!text);
    }

    function connect() {
        const scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
        const ws = new WebSocket(scheme + location.host + '/?k=' + encodeURIComponent(key));
        socket = ws;
        ws.onopen = () => {
            retryMs = FIRST_RETRY_MS;
            showStatus(null);
        };
        ws.onmessage = (event) => {
            try {
                apply(JSON.parse(event.data));
            } catch (error) {
                console.error('KOV: unreadable message', error);
            }
        };
        ws.onclose = (event) => {
            if (socket !== ws) return;
            socket = null;
            // The program has released whatever this page held.
            pointerCells.clear();
            keyCells.clear();
            holders.clear();
            if (event.code === CLOSE_ADDRESS_CHANGED) {
                showStatus('This address is no longer valid: open the new one.');
                return;
            }
            showStatus(event.code === CLOSE_FULL
                ? (event.reason || 'Too many pages are open') + ': this page waits for one to close'
                : 'disconnected');
            setTimeout(connect, retryMs);
            retryMs = Math.min(retryMs * 2, LAST_RETRY_MS);
        };
    }

    build();
    setLayout(16);
    connect();
})();
