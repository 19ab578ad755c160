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
  const hasPrecision = 'precision' in data.regions;
  const hasAcs = 'acs' in data.regions;
  const hasIsland = 'island' in data.regions;
  const hasFeatures = 'features' in data.regions;

  // The best ACS match of a call as a 1-based span and its strand, or '' when it has none.
  function acsText(r) {
    return r.acs ? r.chr + ':' + grouped(r.acs[0] + 1) + '-' + grouped(r.acs[1]) + ' (' +
      r.acs[2] + ')' : '';
  }
  // The AT island of a call as a 1-based span and its length, or ''.
  const islandText = (r) => (r.island ? r.chr + ':' + grouped(r.island[0] + 1) + '-' +
    grouped(r.island[1]) + ' (' + (r.island[1] - r.island[0]) + ' bp)' : '');
  // The features that raised a call's peak window most, each with what it added.
  const featuresText = (r) => (r.features ? r.features.map((f) => f[0] + ' +' +
    f[1].toFixed(3)).join(', ') : '');
  const precisionText = (r) => (r.precision === null || r.precision === undefined ? ''
    : r.precision.toFixed(3));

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

  // The table of called regions, best first, a page of rows at a time: a large genome has
  // tens of thousands of regions, and a row for each would hold the page up for seconds.
  // Every row is described by its cells (text, sort value, class); sorting orders these
  // descriptions and only the page shown becomes table rows. Cells get their text through
  // textContent, so names from the user's files stay text.
  const pageRows = 500;
  const originTable = document.getElementById('origin-table');
  const originCells = (r) => {
    const cells = [
      [String(r.rank), undefined, 'n'],
      [r.name],
      [r.chr + ':' + grouped(r.start + 1) + '-' + grouped(r.end), r.index],
      [grouped(r.end - r.start), r.end - r.start, 'n'],
      [grouped(r.peak + 1), r.index, 'n'],
      [r.probability.toFixed(4), undefined, 'n'],
    ];
    if (hasPrecision) cells.push([precisionText(r), r.precision === null ? -1 : r.precision, 'n']);
    if (hasAcs) cells.push([acsText(r), r.acs ? r.index : -1, 'n']);
    if (hasIsland) cells.push([islandText(r), r.island ? r.island[1] - r.island[0] : -1, 'n']);
    if (hasFeatures) {
      cells.push([featuresText(r), r.features && r.features.length ? r.features[0][1] : -1, 'n']);
    }
    if (data.has_known) {
      cells.push(r.knownNames.length ? [r.knownNames.join(', '), undefined, 'yes']
        : ['no', undefined, 'muted']);
    }
    return {locus: around(r.chr, r.start, r.end), cells: cells};
  };
  let originRows = regions.slice().sort((a, b) => a.rank - b.rank).map(originCells);
  let originPage = 0;
  const pager = document.createElement('p');
  pager.className = 'pager';
  const previous = document.createElement('button');
  const next = document.createElement('button');
  const pageText = document.createElement('span');
  previous.type = next.type = 'button';
  previous.textContent = 'Previous';
  next.textContent = 'Next';
  pager.append(previous, ' ', pageText, ' ', next);
  originTable.parentNode.after(pager);

  function fillOriginTable() {
    const pages = Math.max(1, Math.ceil(originRows.length / pageRows));
    originPage = Math.min(Math.max(originPage, 0), pages - 1);
    const first = originPage * pageRows;
    const fragment = document.createDocumentFragment();
    for (const r of originRows.slice(first, first + pageRows)) {
      const row = document.createElement('tr');
      row.tabIndex = 0;
      row.dataset.locus = r.locus;
      for (const [text, value, className] of r.cells) {
        const td = row.insertCell();
        td.textContent = text;
        if (value !== undefined) td.dataset.value = value;
        if (className) td.className = className;
      }
      fragment.appendChild(row);
    }
    originTable.tBodies[0].replaceChildren(fragment);
    pager.hidden = pages === 1;
    previous.disabled = originPage === 0;
    next.disabled = originPage === pages - 1;
    pageText.textContent = 'Rows ' + grouped(first + 1) + '–' +
        grouped(Math.min(originRows.length, first + pageRows)) + ' of ' +
        grouped(originRows.length);
  }
  previous.addEventListener('click', () => {
    originPage--;
    fillOriginTable();
  });
  next.addEventListener('click', () => {
    originPage++;
    fillOriginTable();
  });
  fillOriginTable();

  // Tables: a button in each header sorts by that column, numbers by data-value. The key
  // of a cell is its sort value when it has one, else its text.
  function sortKey(header) {
    const numeric = header.dataset.type === 'number';
    return (value, text) => {
      const raw = value !== undefined ? String(value) : text;
      return numeric ? Number(raw) : raw.toLowerCase();
    };
  }

  function sortOrder(header) {
    const table = header.closest('table');
    const ascending = header.getAttribute('aria-sort') !== 'ascending';
    for (const th of table.tHead.rows[0].cells) th.removeAttribute('aria-sort');
    header.setAttribute('aria-sort', ascending ? 'ascending' : 'descending');
    return (x, y) => {
      const order = x < y ? -1 : x > y ? 1 : 0;
      return ascending ? order : -order;
    };
  }

  function sortTable(table, column, header) {
    const key = sortKey(header);
    const order = sortOrder(header);
    if (table === originTable) {
      const keyed = originRows.map((r) => [key(r.cells[column][1], r.cells[column][0]), r]);
      keyed.sort((a, b) => order(a[0], b[0]));
      originRows = keyed.map((k) => k[1]);
      originPage = 0;
      fillOriginTable();
      return;
    }
    const body = table.tBodies[0];
    const keyed = Array.from(body.rows, (row) => {
      const cell = row.cells[column];
      return [key(cell.dataset.value, cell.textContent), row];
    });
    keyed.sort((a, b) => order(a[0], b[0]));
    body.append(...keyed.map((k) => k[1]));
  }

  for (const table of document.querySelectorAll('table.sortable')) {
    Array.from(table.tHead.rows[0].cells).forEach((th, column) => {
      const button = th.querySelector('button');
      if (button) button.addEventListener('click', () => sortTable(table, column, th));
    });
    // Rows come and go with the pages: the table body answers for them.
    const body = table.tBodies[0];
    body.addEventListener('click', (e) => {
      const row = e.target.closest('tr[data-locus]');
      if (row && body.contains(row)) show(row.dataset.locus);
    });
    body.addEventListener('keydown', (e) => {
      const row = e.target.closest('tr[data-locus]');
      if (row && body.contains(row) && (e.key === 'Enter' || e.key === ' ')) {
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
  // and its probability in ten-thousandths (uint16), column by column, little-endian. It is
  // decoded when the view needs it, one chromosome's starts at a time, and only the
  // intervals in view become features: a large genome has millions of intervals.
  function trackSource(bytes) {
    const total = data.chromosomes.reduce((n, c) => n + c.intervals, 0);
    if (bytes.byteLength !== total * 10) throw new Error('the score track is damaged');
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const first = new Map();  // chromosome name -> index of its first interval
    let n = 0;
    for (const c of data.chromosomes) {
      first.set(c.name, n);
      n += c.intervals;
    }
    const starts = new Map();  // chromosome name -> Float64Array of its intervals' starts
    function startsOf(chr) {
      if (!starts.has(chr)) {
        const from = first.get(chr);
        const count = data.chromosomes.find((c) => c.name === chr).intervals;
        const s = new Float64Array(count);
        let end = 0;
        for (let k = 0; k < count; k++) {
          s[k] = end + view.getUint32(4 * (from + k), true);
          end = s[k] + view.getUint32(4 * (total + from + k), true);
        }
        starts.set(chr, s);
      }
      return starts.get(chr);
    }
    return {
      supportsWholeGenome: () => false,
      async getFeatures({chr, start, end}) {
        if (!first.has(chr)) return [];
        const s = startsOf(chr);
        const from = first.get(chr);
        // The first interval that may reach `start`: intervals do not overlap, so the one
        // before the first start at or after `start`.
        let lo = 0;
        let hi = s.length;
        while (lo < hi) {
          const mid = (lo + hi) >> 1;
          if (s[mid] < start) lo = mid + 1;
          else hi = mid;
        }
        const features = [];
        for (let k = Math.max(0, lo - 1); k < s.length && s[k] < end; k++) {
          const i = from + k;
          const begin = s[k];
          features.push({chr: chr, start: begin, end: begin + view.getUint32(4 * (total + i), true),
            value: view.getUint16(8 * total + 2 * i, true) / 10000});
        }
        return features;
      },
    };
  }

  function popup(rows) {
    return () => rows.filter((r) => r[1] !== '' && r[1] !== undefined)
        .map((r) => ({name: escapeHtml(r[0]), value: escapeHtml(r[1])}));
  }

  function regionFeatures() {
    return regions.map((r) => ({chr: r.chr, start: r.start, end: r.end, name: r.name,
      popupData: popup([['Origin', r.name], ['Rank', r.rank], ['Region', locus(r.chr, r.start, r.end)],
        ['Peak', r.chr + ':' + (r.peak + 1)], ['Peak probability', r.probability.toFixed(4)],
        ['Expected precision', hasPrecision ? precisionText(r) : ''],
        ['Best ACS match', hasAcs ? acsText(r) : ''],
        ['AT island', hasIsland ? islandText(r) : ''],
        ['Raised by', hasFeatures ? featuresText(r) : ''],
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
    const tracks = [{type: 'wig', name: 'Origin probability', featureSource: trackSource(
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
