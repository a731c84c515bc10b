// Opens the page in headless Chromium and reports what it shows: used by scripts/test-web.
//   node web/drive.js URL MODE OUT   (MODE: capture | play; OUT: a JSON file; a screenshot beside it)
'use strict';
const { chromium } = require('playwright-core');
const { execSync } = require('child_process');
const fs = require('fs');

const [url, mode, out] = process.argv.slice(2);
const browserPath = process.env.CHROMIUM || execSync('command -v chromium || command -v chromium-browser').toString().trim();

(async () => {
  const browser = await chromium.launch({
    executablePath: browserPath,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required'],
  });
  const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
  const log = [];
  page.on('console', (m) => log.push(m.text()));
  page.on('pageerror', (e) => log.push('page error: ' + e.message));
  await page.goto(url);
  let result;
  if (mode === 'capture') {
    await page.waitForFunction(() => window.tulvarisResult !== null, null, { timeout: 600000, polling: 500 });
    result = await page.evaluate(() => window.tulvarisResult);
  } else {
    await page.waitForFunction(() => !document.getElementById('start').disabled, null, { timeout: 120000 });
    await page.click('#start');
    const seconds = Number(process.env.PLAY_SECONDS || 10);
    await page.waitForTimeout(seconds * 1000);
    await page.screenshot({ path: out.replace(/\.json$/, '.png') });
    result = await page.evaluate(() => ({ frameTimes: window.tulvarisFrameTimes, presented: window.tulvarisPresented || [],
                                          ended: window.tulvarisResult }));
  }
  result.console = log;
  fs.writeFileSync(out, JSON.stringify(result));
  await browser.close();
})().catch((e) => { console.error(e); process.exit(1); });
