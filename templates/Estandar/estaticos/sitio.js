// Site script of the design: written once per language, so the texts below
// are already in the language of the pages that load it.
(function () {
  'use strict';

  var TXT = {
    yes: "%SI%",
    no: "%NO%",
    onRequest: "%%ACONSULTAR%%",
    properties: "%%TXTPROPERTIES%%",
    found: "%%TXTFOUND%%",
    foundOne: "%%TXTFOUNDONE%%",
    none: "%%TXTNORESULTS%%",
    seeProperty: "%%TXTSEEPROPERTY%%",
    photo: "%%TXTPHOTO%%",
    of: "%%TXTOF%%",
    mailSubject: "%%TXTMAILSUBJECT%%",
    name: "%%TXTNAME%%",
    phone: "%%TXTPHONE%%",
    email: "%%TXTEMAIL%%",
    ref: "%%TXTREF%%"
  };

  var lang = (document.documentElement.getAttribute('lang') || 'ES').toUpperCase();
  var locale = lang === 'EN' ? 'en-GB' : lang.toLowerCase();

  function all(selector, root) {
    return Array.prototype.slice.call((root || document).querySelectorAll(selector));
  }

  // A value the generator left empty, as a dash, or as a placeholder of a field the catalog does not have.
  function blank(text) {
    var t = (text || '').replace(/\u00a0/g, ' ').trim();
    return t === '' || t === '-' || t.indexOf('%%') >= 0;
  }

  function escapeHtml(text) {
    return String(text).replace(/[&<>"']/g, function (c) {
      return { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c];
    });
  }

  function fold(text) {
    var t = String(text || '').toLowerCase();
    if (t.normalize) t = t.normalize('NFD').replace(/[\u0300-\u036f]/g, '');
    return t;
  }

  function params() {
    var result = {};
    location.search.replace(/^\?/, '').split('&').forEach(function (pair) {
      if (!pair) return;
      var at = pair.indexOf('=');
      var key = at < 0 ? pair : pair.slice(0, at);
      var value = at < 0 ? '' : pair.slice(at + 1);
      try {
        result[decodeURIComponent(key)] = decodeURIComponent(value.replace(/\+/g, ' '));
      } catch (e) {
        result[key] = value;
      }
    });
    return result;
  }

  // The price as the generator writes it on every page: thousands grouped with
  // a point, cents after a comma only when there are any.
  function amountText(amount) {
    var cents = Math.round(amount * 100);
    var whole = String(Math.floor(cents / 100)).replace(/\B(?=(\d{3})+(?!\d))/g, '.');
    return cents % 100 ? whole + ',' + String(100 + cents % 100).slice(1) : whole;
  }

  // The words of a text, folded, for matching whole words or their beginnings.
  function wordsOf(text) {
    return fold(text).split(/[^a-z0-9\u00df-\u024f]+/).filter(Boolean);
  }

  function fileName() {
    var path = location.pathname;
    return decodeURIComponent(path.slice(path.lastIndexOf('/') + 1)) || 'index.html';
  }

  // ---------------------------------------------------------------- every page

  function markCurrentPage() {
    var current = fileName();
    all('.menu > a').forEach(function (link) {
      var target = link.getAttribute('href');
      if (target === current || (current === 'index.html' && target === 'index' + lang + '.html'))
        link.setAttribute('aria-current', 'page');
    });
  }

  // The language links lead to the same page in the other language: a product
  // page through that language's list page (its name holds the translated
  // title), a page whose name only differs by the language code directly, any
  // other page (zone pages name the translated type) to that language's home.
  function languageLinks() {
    var current = fileName();
    var tail = lang + '.html';
    var named = current.length > tail.length && current.slice(-tail.length) === tail;
    var product = document.body.getAttribute('data-producto');
    all('.idiomas a[data-idioma]').forEach(function (link) {
      var other = link.getAttribute('data-idioma');
      if (other === lang) {
        link.classList.add('activo');
        link.setAttribute('aria-current', 'true');
      }
      if (product && !blank(product))
        link.setAttribute('href', 'lista' + other + '.html?p=' + encodeURIComponent(product));
      else if (named)
        link.setAttribute('href', current.slice(0, -tail.length) + other + '.html' + location.search);
    });
  }

  var captions = {};
  function readCaptions() {
    all('#qv-campos span[data-id]').forEach(function (span) {
      if (!blank(span.textContent)) captions[span.getAttribute('data-id')] = span.textContent.trim();
    });
  }

  // Small field chips: "caption value", only the yes of a yes/no field, none for empty values.
  function chip(element, id, value) {
    value = (value || '').trim();
    if (blank(value) || value === '0' || value === TXT.no) {
      element.parentNode.removeChild(element);
      return;
    }
    var caption = captions[id] || '';
    element.innerHTML = value === TXT.yes ? escapeHtml(caption || value)
                                          : (caption ? escapeHtml(caption) + ' <b>' + escapeHtml(value) + '</b>'
                                                     : '<b>' + escapeHtml(value) + '</b>');
  }

  function fieldChips(root) {
    all('[data-campo]', root).forEach(function (element) {
      chip(element, element.getAttribute('data-campo'), element.textContent);
    });
  }

  function tidyPrices(root) {
    all('.precio', root).forEach(function (price) {
      var amount = price.querySelector('.importe');
      var currency = price.querySelector('.moneda');
      if (!amount || !currency) return;
      if (!/\d/.test(amount.textContent)) currency.textContent = '';
      else if (currency.textContent.trim() === 'EUR') currency.textContent = '\u20ac';
    });
  }

  function tidy() {
    // Field rows of fields the catalog lacks, or without a value.
    all('tr.qv-campo').forEach(function (row) {
      var cells = row.querySelectorAll('th, td');
      if (cells.length < 2 || blank(cells[0].textContent) || blank(cells[1].textContent))
        row.parentNode.removeChild(row);
    });
    // Contact lines of data the agency did not give.
    all('.qv-opc').forEach(function (line) {
      var value = line.querySelector('.qv-v');
      if (value && blank(value.textContent)) line.parentNode.removeChild(line);
    });
    // Parts that only make sense with something in them: featured sections of an
    // empty catalog, the zone menu, contact lists without any data.
    all('[data-si-hay]').forEach(function (part) {
      if (!part.querySelector(part.getAttribute('data-si-hay'))) part.parentNode.removeChild(part);
    });
    all('figcaption').forEach(function (caption) {
      if (blank(caption.textContent)) caption.parentNode.removeChild(caption);
    });
    all('.zona-tipo').forEach(function (type) {
      if (blank(type.textContent)) type.textContent = TXT.properties;
    });
    all('[data-imprimir]').forEach(function (button) {
      button.addEventListener('click', function () { window.print(); });
    });
    fieldChips(document);
    tidyPrices(document);
    sortZoneMenus();
  }

  // The zone menu comes in the order the products were listed; by zone, then type, reads better.
  function sortZoneMenus() {
    all('.menu-zonas').forEach(function (menu) {
      var items = all('li', menu);
      var key = function (item) {
        var zone = item.querySelector('span');
        return fold((zone ? zone.textContent : '') + ' ' + item.textContent);
      };
      items.sort(function (a, b) { return key(a) < key(b) ? -1 : key(a) > key(b) ? 1 : 0; });
      items.forEach(function (item) { menu.appendChild(item); });
    });
  }

  // ---------------------------------------------------------------- product page

  function photoViewer() {
    var viewer = document.getElementById('qv-visor');
    if (!viewer || typeof qvFotos === 'undefined') return;
    var photos = qvFotos.filter(function (id) { return id && id !== 'nopicture' && id.indexOf('%%') < 0; });
    if (!photos.length) return;
    var image = null; // made when first shown: a picture without an address counts as broken
    var counter = viewer.querySelector('.visor-cuenta');
    var shown = 0;

    function show(index) {
      shown = (index + photos.length) % photos.length;
      if (!image) {
        image = document.createElement('img');
        image.alt = document.title;
        viewer.insertBefore(image, viewer.querySelector('.visor-siguiente'));
      }
      image.src = photos[shown] + '_x.jpg';
      counter.textContent = TXT.photo + ' ' + (shown + 1) + ' ' + TXT.of + ' ' + photos.length;
      viewer.hidden = false;
    }
    function close() { viewer.hidden = true; }

    all('[data-foto]').forEach(function (link) {
      var at = photos.indexOf(link.getAttribute('data-foto'));
      if (at < 0) return;
      link.addEventListener('click', function (event) {
        event.preventDefault();
        show(at);
      });
    });
    viewer.addEventListener('click', function (event) {
      var action = event.target.getAttribute('data-visor');
      if (action === 'cerrar' || event.target === viewer) close();
      else if (action) show(shown + Number(action));
    });
    document.addEventListener('keydown', function (event) {
      if (viewer.hidden) return;
      if (event.key === 'Escape') close();
      else if (event.key === 'ArrowLeft') show(shown - 1);
      else if (event.key === 'ArrowRight') show(shown + 1);
    });
    all('.visor-paso', viewer).forEach(function (button) { button.hidden = photos.length < 2; });
  }

  function shareLinks() {
    if (!/^https?:$/.test(location.protocol)) return;
    all('a[data-compartir]').forEach(function (link) {
      link.setAttribute('href', link.getAttribute('href') + encodeURIComponent(' ' + location.href));
    });
  }

  function mortgageLink() {
    all('a[data-precio]').forEach(function (link) {
      var price = (link.getAttribute('data-precio') || '').replace(',', '.');
      if (/^\d+(\.\d+)?$/.test(price) && Number(price) > 0)
        link.setAttribute('href', link.getAttribute('href') + '?precio=' + Math.round(Number(price)));
    });
  }

  // ---------------------------------------------------------------- list page

  // A list the generator wrote as 'a','b','c' followed by a blank; quotes
  // inside catalog texts arrive as &#39.
  function plainList(id) {
    var element = document.getElementById(id);
    if (!element) return [];
    var text = element.textContent.trim();
    if (text.indexOf('%%') === 0 || text.length < 2) return [];
    return text.slice(1, -1).split("','").map(function (item) {
      return item.replace(/&#39;?/g, "'").replace(/\\u([0-9A-Fa-f]{4})/g, function (all, code) {
        return String.fromCharCode(parseInt(code, 16));
      }).replace(/\\(['"\\])/g, '$1');
    });
  }

  function number(text) {
    var value = parseFloat(String(text || '').replace(',', '.'));
    return isNaN(value) ? 0 : value;
  }

  function readCatalog() {
    if (typeof qvLista === 'undefined') return [];
    var titles = plainList('qv-l-titulo');
    var texts = plainList('qv-l-descripcion');
    var fields = [];
    for (var f = 0; f < 8; f++) fields.push(plainList('qv-l-' + f));
    var typeIds = plainList('qv-l-1-id');
    return qvLista.ids.map(function (id, i) {
      var values = fields.map(function (list) { return list[i] || ''; });
      var title = titles[i] || '';
      var product = {
        id: String(id),
        page: (qvLista.fk[i] !== undefined ? qvLista.fk[i] : String(id)) + '_' + lang + '.html',
        ref: qvLista.refs[i] || '',
        zone: qvLista.zonas[i] || '',
        zoneCode: qvLista.codigosZona[i] || '',
        price: number(qvLista.precios[i]),
        photo: qvLista.fotos[i] || 'nopicture',
        title: blank(title) ? '' : title,
        text: texts[i] || '',
        typeId: typeIds[i] || '',
        values: values,
        order: i
      };
      product.words = wordsOf([product.title, product.text, product.zone, product.ref, values[1]].join(' '));
      return product;
    });
  }

  // The card as the featured blocks write it, so the cards the page came with stay where they are.
  function card(product, index) {
    var chips = [0, 3, 4].map(function (f) {
      return '<li data-campo="' + f + '">' + escapeHtml(product.values[f]) + '</li>';
    }).join('');
    var type = blank(product.values[1]) ? '' : escapeHtml(product.values[1]);
    var title = escapeHtml(product.title || TXT.seeProperty);
    var price = product.price > 0 ? '<span class="importe">' + amountText(product.price) +
                                    '</span> <span class="moneda">\u20ac</span>'
                                  : '<span class="importe">' + escapeHtml(TXT.onRequest) + '</span> <span class="moneda"></span>';
    return '<article class="tarjeta">' +
      '<a class="tarjeta-foto" href="' + escapeHtml(product.page) + '"><img src="' + escapeHtml(product.photo) +
      '_m.jpg" alt="' + title + '" width="320" height="240"' + (index >= firstCards ? ' loading="lazy"' : '') +
      '><span class="etiqueta">' + type + '</span></a>' +
      '<div class="tarjeta-cuerpo">' +
      '<p class="tarjeta-zona">' + escapeHtml(product.zone) + '</p>' +
      '<h3><a href="' + escapeHtml(product.page) + '">' + title + '</a></h3>' +
      '<ul class="datos">' + chips + '</ul>' +
      '<p class="precio">' + price + '</p>' +
      '</div></article>';
  }
  var firstCards = 6;

  function listPage() {
    var results = document.getElementById('qv-resultados');
    var form = document.getElementById('qv-filtros');
    if (!results || !form) return;
    var products = readCatalog();
    var query = params();
    firstCards = Math.max(results.querySelectorAll('.tarjeta').length, 1);

    // A link from a photo page back to its product.
    if (query.p) {
      for (var i = 0; i < products.length; i++) {
        if (products[i].id === query.p) {
          location.replace(products[i].page);
          return;
        }
      }
    }

    var controls = {
      q: document.getElementById('qv-q'),
      zona: document.getElementById('qv-zona'),
      tipo: document.getElementById('qv-tipo'),
      min: document.getElementById('qv-min'),
      max: document.getElementById('qv-max'),
      orden: document.getElementById('qv-orden')
    };
    Object.keys(controls).forEach(function (key) {
      if (controls[key] && query[key] !== undefined) controls[key].value = query[key];
    });
    var count = document.getElementById('qv-cuenta');

    function value(key) { return controls[key] ? String(controls[key].value || '').trim() : ''; }

    function render() {
      var words = wordsOf(value('q'));
      var zone = value('zona');
      var type = value('tipo');
      var min = number(value('min'));
      var max = number(value('max'));
      var shown = products.filter(function (p) {
        if (zone && p.zoneCode !== zone) return false;
        if (type && p.typeId !== type) return false;
        if (min && p.price < min) return false;
        if (max && (p.price === 0 || p.price > max)) return false;
        // Whole words or their beginnings: "atico" is not found inside "automatico".
        return words.every(function (w) {
          return p.words.some(function (word) { return word.lastIndexOf(w, 0) === 0; });
        });
      });
      var sort = value('orden');
      shown.sort(function (a, b) {
        if (sort === 'precio') return (a.price || Infinity) - (b.price || Infinity) || a.order - b.order;
        if (sort === '-precio') return b.price - a.price || a.order - b.order;
        if (sort === '-superficie') return number(b.values[0]) - number(a.values[0]) || a.order - b.order;
        return a.order - b.order;
      });
      results.innerHTML = shown.length ? shown.map(card).join('')
                                       : '<p class="aviso-simple">' + escapeHtml(TXT.none) + '</p>';
      fieldChips(results);
      tidyPrices(results);
      count.textContent = shown.length === 1 ? TXT.foundOne : TXT.found.replace('{n}', shown.length);

      var state = [];
      Object.keys(controls).forEach(function (key) {
        if (value(key)) state.push(key + '=' + encodeURIComponent(value(key)));
      });
      try {
        history.replaceState(null, '', fileName() + (state.length ? '?' + state.join('&') : ''));
      } catch (e) {
        // Pages opened from a disk folder may not change their address.
      }
      languageLinks();
    }

    form.addEventListener('submit', function (event) {
      event.preventDefault();
      render();
    });
    form.addEventListener('change', render);
    if (controls.q) controls.q.addEventListener('input', render);
    render();
  }

  // ---------------------------------------------------------------- picture page

  function backLinks() {
    var from = document.referrer;
    if (!from || from.indexOf(location.protocol + '//' + location.host) !== 0) return;
    all('[data-volver]').forEach(function (link) {
      link.addEventListener('click', function (event) {
        if (history.length > 1) {
          event.preventDefault();
          history.back();
        }
      });
    });
  }

  // ---------------------------------------------------------------- mortgage calculator

  function mortgage() {
    var form = document.getElementById('qv-hipoteca');
    if (!form) return;
    var input = function (id) { return document.getElementById(id); };
    var query = params();
    if (query.precio && number(query.precio) > 0) input('qv-h-precio').value = Math.round(number(query.precio));
    var defaults = { 'qv-h-porcentaje': 80, 'qv-h-anos': 25, 'qv-h-interes': 3.5 };
    Object.keys(defaults).forEach(function (id) {
      if (!(number(input(id).value) > 0)) input(id).value = defaults[id];
    });

    function calculate() {
      var price = number(input('qv-h-precio').value);
      var share = Math.min(Math.max(number(input('qv-h-porcentaje').value), 0), 100);
      var months = Math.round(number(input('qv-h-anos').value) * 12);
      var rate = number(input('qv-h-interes').value) / 1200;
      var loan = price * share / 100;
      var monthly = months <= 0 ? 0 : rate > 0 ? loan * rate / (1 - Math.pow(1 + rate, -months)) : loan / months;
      var fmt = function (amount) {
        try {
          return new Intl.NumberFormat(locale, { minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(amount) + ' \u20ac';
        } catch (e) {
          return amount.toFixed(2) + ' \u20ac';
        }
      };
      input('qv-h-cuota').textContent = fmt(monthly);
      input('qv-h-capital').textContent = fmt(loan);
      input('qv-h-entrada').textContent = fmt(price - loan);
      input('qv-h-intereses').textContent = fmt(monthly * months - loan);
      input('qv-h-total').textContent = fmt(monthly * months);
    }

    form.addEventListener('submit', function (event) {
      event.preventDefault();
      calculate();
    });
    form.addEventListener('input', calculate);
    calculate();
  }

  // ---------------------------------------------------------------- contact form

  function contact() {
    var form = document.getElementById('qv-contacto');
    if (!form) return;
    var query = params();
    if (query.ref) document.getElementById('qv-ref').value = query.ref;
    form.addEventListener('submit', function (event) {
      var address = form.getAttribute('data-correo');
      if (!address || blank(address)) return;
      event.preventDefault();
      var field = function (name) { return form.elements[name].value.trim(); };
      var body = [
        field('mensaje'), '',
        TXT.name + ': ' + field('nombre'),
        TXT.phone + ': ' + field('telefono'),
        TXT.email + ': ' + field('correo')
      ];
      if (field('ref')) body.push(TXT.ref + ': ' + field('ref'));
      var subject = TXT.mailSubject + (field('ref') ? ' ' + field('ref') : '');
      location.href = 'mailto:' + address + '?subject=' + encodeURIComponent(subject) +
        '&body=' + encodeURIComponent(body.join('\n'));
    });
  }

  function start() {
    readCaptions();
    markCurrentPage();
    languageLinks();
    tidy();
    photoViewer();
    mortgageLink();
    shareLinks();
    listPage();
    backLinks();
    mortgage();
    contact();
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
