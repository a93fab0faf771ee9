#!/usr/bin/env node
// Writes the configuration of the ENiGMA½ that scripts/bbs-check runs, with the door added from the
// settings docs/bbs/enigma.md gives a sysop, so that the check tries exactly what the page says.
//
//   node enigma_setup.js BBS_DIR PORT PAGE PREFIX
//
// BBS_DIR is the installed BBS, PORT its telnet port on 127.0.0.1, PAGE the door's page and PREFIX
// where the door was installed. The page marks each block the check takes with a comment line
// `<!-- bbs-check: NAME -->` right before it. In those blocks the check changes only what stands for
// this machine: /usr/bin/scrawl and /usr/share/scrawl/ become the prefix's, /enigma-bbs/ becomes
// BBS_DIR. The door directory step is written to BBS_DIR/door-directory.sh for the check to run.
//
// The doors menu gets each of the page's door entries twice, as the page gives it (DOOR32) and with
// `dropFileType: DOOR` (DOOR.SYS, which the page names as the other choice), under the menu names and
// commands below.
'use strict';

const fs = require('fs');
const path = require('path');

const [bbsDir, port, pagePath, prefix] = process.argv.slice(2);
if (!bbsDir || !port || !pagePath || !prefix) {
    console.error('usage: enigma_setup.js BBS_DIR PORT PAGE PREFIX');
    process.exit(2);
}
const hjson = require(path.join(bbsDir, 'node_modules', 'hjson'));

// The door entries the check adds: the page's block, the drop file type, the menu name and command.
const doors = [
    { block: 'door-stdio', dropFileType: 'DOOR32', menu: 'doorScrawlStdioDoor32', command: 'S1' },
    { block: 'door-socket', dropFileType: 'DOOR32', menu: 'doorScrawlSocketDoor32', command: 'S2' },
    { block: 'door-stdio', dropFileType: 'DOOR', menu: 'doorScrawlStdioDoorSys', command: 'S3' },
    { block: 'door-socket', dropFileType: 'DOOR', menu: 'doorScrawlSocketDoorSys', command: 'S4' },
];

function fail(message) {
    console.error(`enigma_setup: ${message}`);
    process.exit(1);
}

// The fenced block right after `<!-- bbs-check: NAME -->`.
function pageBlock(page, name) {
    const marker = `<!-- bbs-check: ${name} -->`;
    const at = page.indexOf(marker);
    if (at < 0) fail(`${pagePath} has no block marked ${name}`);
    const fence = /```[a-z]*\n([\s\S]*?)\n```/.exec(page.slice(at + marker.length));
    if (!fence) fail(`the block marked ${name} in ${pagePath} is not a fenced block`);
    return fence[1]
        .split('/usr/bin/scrawl')
        .join(path.join(prefix, 'bin', 'scrawl'))
        .split('/usr/share/scrawl/')
        .join(path.join(prefix, 'share', 'scrawl') + '/')
        .split('/enigma-bbs/')
        .join(bbsDir.replace(/\/*$/, '/'));
}

const page = fs.readFileSync(pagePath, 'utf8');
const menusDir = path.join(bbsDir, 'config', 'menus');
fs.mkdirSync(menusDir, { recursive: true });

// The menu files as the BBS's own `oputil.js config new` lays them out, for a board named "check".
const templates = path.join(bbsDir, 'misc', 'menu_templates');
const includes = [
    'message_base',
    'private_mail',
    'login',
    'new_user',
    'doors',
    'file_base',
    'activitypub',
];
for (const name of includes) {
    let text = fs.readFileSync(path.join(templates, `${name}.in.hjson`), 'utf8');
    if (name === 'doors') text = addDoors(text);
    fs.writeFileSync(path.join(menusDir, `check-${name}.hjson`), text);
}
fs.writeFileSync(
    path.join(menusDir, 'check-main.hjson'),
    fs
        .readFileSync(path.join(templates, 'main.in.hjson'), 'utf8')
        .replace(/%INCLUDE_FILES%/g, includes.map(name => `check-${name}.hjson`).join('\n\t\t'))
);

// The door entries go first in the menus object, their submit entries first in the doors menu's list.
function addDoors(text) {
    const submit = pageBlock(page, 'menu-submit');
    if (!/command: "SCRAWL"/.test(submit) || !/action: @menu:doorScrawl\b/.test(submit))
        fail('the submit entry on the page does not name command "SCRAWL" and @menu:doorScrawl');
    let entries = '';
    let submits = '';
    for (const door of doors) {
        const entry = pageBlock(page, door.block);
        if (!/^doorScrawl: \{/.test(entry)) fail(`the block ${door.block} does not define doorScrawl`);
        if (!/dropFileType: DOOR32\n/.test(entry)) fail(`the block ${door.block} does not use DOOR32`);
        entries +=
            entry
                .replace(/^doorScrawl:/, `${door.menu}:`)
                .replace(/dropFileType: DOOR32\n/, `dropFileType: ${door.dropFileType}\n`) + '\n';
        submits +=
            submit
                .replace('command: "SCRAWL"', `command: "${door.command}"`)
                .replace(/@menu:doorScrawl\b/, `@menu:${door.menu}`) + '\n';
    }
    const menusAt = text.indexOf('menus: {');
    const submitAt = text.indexOf('submit: [', menusAt);
    if (menusAt < 0 || submitAt < 0) fail('the doors menu template has no menus or submit list');
    const afterMenus = menusAt + 'menus: {'.length;
    const afterSubmit = submitAt + 'submit: ['.length;
    const withDoors =
        text.slice(0, afterMenus) +
        '\n' +
        entries +
        text.slice(afterMenus, afterSubmit) +
        '\n' +
        submits +
        text.slice(afterSubmit);

    // The result must read as the BBS reads it, with every entry in place.
    let menus;
    try {
        menus = hjson.parse(withDoors).menus;
    } catch (error) {
        fail(`the doors menu with the page's blocks does not parse: ${error.message}`);
    }
    for (const door of doors) {
        if (!menus[door.menu] || menus[door.menu].module !== 'abracadabra')
            fail(`${door.menu} is not an abracadabra entry`);
        const wired = menus.doorsMainMenu.submit.some(
            entry => entry.value.command === door.command && entry.action === `@menu:${door.menu}`
        );
        if (!wired) fail(`the doors menu has no submit entry for ${door.command}`);
    }
    return withDoors;
}

// The system configuration: telnet alone, on loopback, everything else off as it is by default.
const config = {
    general: {
        boardName: 'Scrawl check',
        menuFile: path.join(menusDir, 'check-main.hjson'),
        // No achievements: their pop-ups come at any moment and take the key a caller meant for a menu.
        achievementFile: '',
    },
    term: { checkUtf8Encoding: true, checkAnsiHomePosition: true },
    loginServers: {
        telnet: { port: Number(port), address: '127.0.0.1', enabled: true, firstMenu: 'telnetConnected' },
        ssh: { enabled: false },
    },
    messageConferences: {
        local: {
            name: 'Local',
            desc: 'Local discussions',
            sort: 1,
            default: true,
            areas: { general: { name: 'General', desc: 'General chat', sort: 1, default: true } },
        },
    },
    logging: { rotatingFile: { level: 'debug' } },
};
fs.writeFileSync(path.join(bbsDir, 'config', 'config.hjson'), JSON.stringify(config, null, 4));
fs.writeFileSync(path.join(bbsDir, 'door-directory.sh'), pageBlock(page, 'door-directory') + '\n');
