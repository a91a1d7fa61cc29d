// Fills the certificate table from the query service, the way the institute's mobile page does.
(function () {
  'use strict';

  var FIELDS = ['qjmc', 'xhgg', 'ccbh', 'zsbh', 'jdrq', 'yxqz', 'jddw', 'jl'];
  // The real service takes a moment to answer; so does the demo, so that a reader of the page
  // that does not wait for the marked result sees empty cells.
  var ANSWER_DELAY_MS = 800;

  function show(id, text) {
    document.getElementById(id).textContent = text;
  }

  function fill(answer) {
    if (answer.code !== 0) {
      throw new Error(answer.msg);
    }
    FIELDS.forEach(function (field) {
      show(field, answer.data[field]);
    });
    document.getElementById('loading').hidden = true;
    // Written last: once it has text, every cell above has its value.
    show('result', '查询成功，该证书真实有效');
  }

  var certificateId = new URLSearchParams(window.location.search).get('id') || '';
  window.setTimeout(function () {
    fetch('/api/cert.json?id=' + encodeURIComponent(certificateId))
      .then(function (response) {
        if (!response.ok) {
          throw new Error('HTTP ' + response.status);
        }
        return response.json();
      })
      .then(fill)
      .catch(function (error) {
        show('loading', '查询失败：' + error.message);
      });
  }, ANSWER_DELAY_MS);
}());
