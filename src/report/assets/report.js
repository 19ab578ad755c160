// The origin map's behaviour: sortable tables, rows and a search box that move the genome
// view, and the genome view itself (igv.js, carried compressed inside the page).
//
// Everything the page shows comes from the page itself: the JSON block #map-data, the
// compressed score track #map-track and the compressed viewer #map-viewer. Nothing is
// fetched, so the page works from a double-click, offline.
'use strict';
(function () {
  const data = JSON.parse(document.getElementById('map-data').textContent);
  const state = (window.tandrelReport = {ready: false, error: null, browser: null});
  const status = document.getElementById('view-status');
  let browser = null;
  let pending = null;

  const lengths = new Map(data.chromosomes.map((c) => [c.name, c.length]));

  // Regions and known origins arrive column by column; rows are easier to work with.
  function rows(columns) {
    const keys = Object.keys(columns);
    return columns[keys[0]].map((_, i) => {
      const row = {};
      for (const k of keys) row[k] = columns[k][i];
      row.chr = data.chromosomes[row.chromosome].name;
      return row;
    });
  }
  const known = rows(data.known);
  const regions = rows(data.regions).map((r, i) => Object.assign(r, {
    index: i,
    peak: r.start + r.peak_offset,
    probability: r.probability / 10000,
    knownNames: r.known.map((k) => known[k].name),
  }));

  function escapeHtml(text) {
    return String(text).replace(/[&<>"']/g, (c) => ({'&': '&amp;', '<': '&lt;', '>': '&gt;',
      '"': '&quot;', "'": '&#39;'})[c]);
  }

  function say(text) {
    status.textContent = text;
  }

  // A locus as igv.js reads it: 1-based, both ends included.
  function locus(chr, start, end) {
    return chr + ':' + (start + 1) + '-' + end;
  }

  // A region with room around it: at least 2 kb, or the region's own length, on each side.
  function around(chr, start, end) {
    const flank = Math.max(2000, end - start);
    const length = lengths.get(chr) || end;
    return locus(chr, Math.max(0, start - flank), Math.min(length, end + flank));
  }

  function show(where) {
    // A whole chromosome as an explicit locus: igv.js looks bare names up as features first.
    if (lengths.has(where)) where = locus(where, 0, lengths.get(where));
    // Bring the genome view on screen when the table or search box has moved it away.
    const view = document.getElementById('map-view').getBoundingClientRect();
    if (view.bottom < 0 || view.top > window.innerHeight) {
      document.getElementById('view').scrollIntoView({block: 'start'});
    }
    if (browser) {
      browser.search(where);
      say('Showing ' + where);
    } else {
      pending = where;
      say('The genome view is still loading; it will open at ' + where);
    }
  }

  // Thousands grouped with commas (toLocaleString is far slower on thousands of rows).
  const grouped = (n) => String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ',');

  // The table of called regions, best first. Cells get their text through textContent, so
  // names from the user's files stay text.
  function fillOriginTable() {
    const body = document.querySelector('#origin-table tbody');
    const withKnown = data.has_known;
    const cell = (row, text, value, className) => {
      const td = row.insertCell();
      td.textContent = text;
      if (value !== undefined) td.dataset.value = value;
      if (className) td.className = className;
    };
    const fragment = document.createDocumentFragment();
    for (const r of regions.slice().sort((a, b) => a.rank - b.rank)) {
      const row = document.createElement('tr');
      row.tabIndex = 0;
      row.dataset.locus = around(r.chr, r.start, r.end);
      cell(row, String(r.rank), undefined, 'n');
      cell(row, r.name);
      cell(row, r.chr + ':' + grouped(r.start + 1) + '-' + grouped(r.end), r.index);
      cell(row, grouped(r.end - r.start), r.end - r.start, 'n');
      cell(row, grouped(r.peak + 1), r.index, 'n');
      cell(row, r.probability.toFixed(4), undefined, 'n');
      if (withKnown) {
        if (r.knownNames.length) cell(row, r.knownNames.join(', '), undefined, 'yes');
        else cell(row, 'no', undefined, 'muted');
      }
      fragment.appendChild(row);
    }
    body.appendChild(fragment);
  }
  fillOriginTable();

  // Tables: a button in each header sorts by that column, numbers by data-value.
  function sortTable(table, column, header) {
    const ascending = header.getAttribute('aria-sort') !== 'ascending';
    for (const th of table.tHead.rows[0].cells) th.removeAttribute('aria-sort');
    header.setAttribute('aria-sort', ascending ? 'ascending' : 'descending');
    const numeric = header.dataset.type === 'number';
    const key = (row) => {
      const cell = row.cells[column];
      const raw = cell.dataset.value !== undefined ? cell.dataset.value : cell.textContent;
      return numeric ? Number(raw) : raw.toLowerCase();
    };
    const body = table.tBodies[0];
    const rows = Array.from(body.rows);
    rows.sort((a, b) => {
      const x = key(a);
      const y = key(b);
      const order = x < y ? -1 : x > y ? 1 : 0;
      return ascending ? order : -order;
    });
    body.append(...rows);
  }

  for (const table of document.querySelectorAll('table.sortable')) {
    Array.from(table.tHead.rows[0].cells).forEach((th, column) => {
      const button = th.querySelector('button');
      if (button) button.addEventListener('click', () => sortTable(table, column, th));
    });
  }

  for (const row of document.querySelectorAll('tr[data-locus]')) {
    row.addEventListener('click', () => show(row.dataset.locus));
    row.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' || e.key === ' ') {
        e.preventDefault();
        show(row.dataset.locus);
      }
    });
  }

  // Search: a chromosome, a region (chrIV:1000-5000, commas allowed) or an origin's name.
  function resolve(query) {
    const q = query.trim();
    if (!q) return null;
    const lower = q.toLowerCase();
    for (const c of data.chromosomes) {
      if (c.name.toLowerCase() === lower) return c.name;
    }
    const m = /^(\S+?):([\d,]+)(?:-([\d,]+))?$/.exec(q);
    if (m) {
      const chr = data.chromosomes.find((c) => c.name.toLowerCase() === m[1].toLowerCase());
      if (chr) {
        const from = Number(m[2].replace(/,/g, ''));
        const to = m[3] ? Number(m[3].replace(/,/g, '')) : from;
        const start = Math.max(1, Math.min(from, to));
        const end = Math.min(chr.length, Math.max(from, to, start));
        return m[3] ? chr.name + ':' + start + '-' + end : around(chr.name, start - 1, start);
      }
    }
    for (const list of [regions, known]) {
      const hit = list.find((f) => f.name.toLowerCase() === lower);
      if (hit) return around(hit.chr, hit.start, hit.end);
    }
    return null;
  }

  document.getElementById('map-search').addEventListener('submit', (e) => {
    e.preventDefault();
    const query = document.getElementById('map-query').value;
    const where = resolve(query);
    if (where) show(where);
    else say('No chromosome, region or origin is called "' + query.trim() + '".');
  });

  // The genome view --------------------------------------------------------------------

  async function inflate(id) {
    const text = document.getElementById(id).textContent.trim();
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate'));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }

  // The score track: per interval its gap from the previous end (uint32), its width (uint32)
  // and its probability in ten-thousandths (uint16), column by column, little-endian.
  function trackFeatures(bytes) {
    const total = data.chromosomes.reduce((n, c) => n + c.intervals, 0);
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    if (bytes.byteLength !== total * 10) throw new Error('the score track is damaged');
    const features = [];
    let i = 0;
    for (const c of data.chromosomes) {
      let end = 0;
      for (let k = 0; k < c.intervals; k++, i++) {
        const start = end + view.getUint32(4 * i, true);
        end = start + view.getUint32(4 * (total + i), true);
        features.push({chr: c.name, start: start, end: end,
          value: view.getUint16(8 * total + 2 * i, true) / 10000});
      }
    }
    return features;
  }

  function popup(rows) {
    return () => rows.filter((r) => r[1] !== '' && r[1] !== undefined)
        .map((r) => ({name: escapeHtml(r[0]), value: escapeHtml(r[1])}));
  }

  function regionFeatures() {
    return regions.map((r) => ({chr: r.chr, start: r.start, end: r.end, name: r.name,
      popupData: popup([['Origin', r.name], ['Rank', r.rank], ['Region', locus(r.chr, r.start, r.end)],
        ['Peak', r.chr + ':' + (r.peak + 1)], ['Peak probability', r.probability.toFixed(4)],
        ['Known origins', r.knownNames.join(', ') || 'none']])}));
  }

  function knownFeatures() {
    return known.map((k) => ({chr: k.chr, start: k.start, end: k.end, name: k.name,
      popupData: popup([['Known origin', k.name], ['Status', k.status],
        ['Region', locus(k.chr, k.start, k.end)]])}));
  }

  function firstLocus() {
    if (regions.length) {
      const top = regions.reduce((a, b) => (b.rank < a.rank ? b : a));
      return around(top.chr, top.start, top.end);
    }
    const first = data.chromosomes[0];
    return locus(first.name, 0, first.length);
  }

  async function start() {
    say('Loading the genome view…');
    const code = new TextDecoder().decode(await inflate('map-viewer'));
    const script = document.createElement('script');
    script.textContent = code;
    document.head.appendChild(script);
    if (!window.igv) throw new Error('the genome viewer did not start');

    // The genome is known by its chromosome lengths alone: no sequence travels with the page.
    const sizes = data.chromosomes.map((c) => c.name + '\t' + c.length).join('\n') + '\n';
    const tracks = [{type: 'wig', name: 'Origin probability', features: trackFeatures(
      await inflate('map-track')), min: 0, max: 1, autoscale: false, color: '#1f5fa8',
      height: 100}];
    tracks.push({type: 'annotation', name: 'Called origins', features: regionFeatures(),
      displayMode: 'EXPANDED', color: '#b03a2e', height: 40, searchable: true});
    // igv.js writes track names and the genome's name into its page as HTML: the user's
    // file name and species go in escaped.
    if (data.has_known) {
      tracks.push({type: 'annotation', name: 'Known origins (' + escapeHtml(data.known_file) + ')',
        features: knownFeatures(), displayMode: 'EXPANDED', color: '#2e7d32', height: 60,
        searchable: true});
    }
    browser = await window.igv.createBrowser(document.getElementById('map-view'), {
      reference: {id: 'scan', name: escapeHtml(data.species), format: 'chromsizes',
        fastaURL: new File([sizes], 'genome.chrom.sizes'), wholeGenomeView: false},
      locus: pending || firstLocus(),
      tracks: tracks,
      showSVGButton: false,
      // igv.js would otherwise fetch its list of hosted genomes from the network, and send
      // names it does not know to a search service.
      loadDefaultGenomes: false,
      search: false,
    });
    state.browser = browser;
    pending = null;
    say('Drag to move, scroll or use + and − to zoom; click a feature for its details.');
    state.ready = true;
  }

  start().catch((error) => {
    state.error = String(error && error.message ? error.message : error);
    say('The genome view could not be shown: ' + state.error);
  });
})();
