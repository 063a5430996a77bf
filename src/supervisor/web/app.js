// The supervisor page: every line's tile and the chosen line's detail, asked of the JSON API
// every 2 seconds. Every value goes into the page as text (textContent), never as markup.
"use strict";

const INTERVALO_MS = 2000;
const ESTADOS = {
  running: "Em produção",
  stopped: "Parada",
  failing: "Em falha",
  restarting: "Reiniciando",
  suspended: "Suspensa",
};
const quilos = new Intl.NumberFormat("pt-BR", { minimumFractionDigits: 3, maximumFractionDigits: 3 });
const decimal1 = new Intl.NumberFormat("pt-BR", { minimumFractionDigits: 1, maximumFractionDigits: 1 });
const inteiro = new Intl.NumberFormat("pt-BR", { maximumFractionDigits: 0 });

let linhaEscolhida = null;
let graficoCaixas = null;
let graficoErros = null;
let ultimaAtualizacao = null;

function el(tag, classe, texto) {
  const e = document.createElement(tag);
  if (classe) e.className = classe;
  if (texto !== undefined && texto !== null) e.textContent = String(texto);
  return e;
}

function numero(v, formato) {
  return v === null || v === undefined ? "" : formato.format(v);
}

async function pede(caminho) {
  const r = await fetch(caminho, { credentials: "same-origin", cache: "no-store" });
  let corpo = null;
  try { corpo = await r.json(); } catch (e) { corpo = null; }
  if (!r.ok) throw new Error(corpo && corpo.erro ? corpo.erro : "HTTP " + r.status);
  return corpo;
}

function textoDoEstado(estacao) {
  if (!estacao) return { texto: "Sem estado", classe: "estado-stopped" };
  if (estacao.semSinal) return { texto: "sem sinal", classe: "estado-semsinal" };
  return { texto: ESTADOS[estacao.estado] || estacao.estado, classe: "estado-" + estacao.estado };
}

function par(dl, rotulo, valor, campo) {
  dl.append(el("dt", null, rotulo));
  const dd = el("dd", null, valor);
  dd.dataset.campo = campo;
  dl.append(dd);
}

function tile(linha) {
  const estado = textoDoEstado(linha.estacao);
  const t = el("article", "tile " + estado.classe);
  t.dataset.linha = linha.id;
  if (linha.id === linhaEscolhida) t.classList.add("escolhida");
  t.append(el("h2", null, linha.descricao));
  const e = el("div", "estado", estado.texto);
  e.dataset.campo = "estado";
  t.append(e);
  if (linha.estacao && linha.estacao.desde) {
    t.append(el("div", "desde", "desde " + linha.estacao.desde));
  }
  const dl = el("dl");
  par(dl, "Caixas/min", numero(linha.ultimosDezMinutos / 10, decimal1), "por-minuto");
  par(dl, "Registradas hoje", numero(linha.registradas, inteiro), "registradas");
  par(dl, "Rejeitadas hoje", numero(linha.rejeitadas, inteiro), "rejeitadas");
  par(dl, "Kg hoje", numero(linha.quilos, quilos), "quilos");
  par(dl, "Última caixa", linha.ultimaCaixa || "–", "ultima-caixa");
  t.append(dl);
  if (linha.principaisErros.length) {
    const ul = el("ul");
    ul.dataset.campo = "erros";
    for (const erro of linha.principaisErros) {
      ul.append(el("li", null, erro.codigo + ": " + inteiro.format(erro.quantidade)));
    }
    t.append(ul);
  }
  t.addEventListener("click", () => escolhe(linha.id, linha.descricao));
  return t;
}

function escolhe(id, descricao) {
  linhaEscolhida = id;
  document.getElementById("detalhe").hidden = false;
  document.getElementById("detalhe-titulo").textContent = descricao;
  for (const t of document.querySelectorAll(".tile")) {
    t.classList.toggle("escolhida", Number(t.dataset.linha) === id);
  }
  atualiza();
}

function celula(tr, valor, classe) {
  tr.append(el("td", classe, valor));
}

function mostraCaixas(dados) {
  const corpo = document.querySelector("#caixas tbody");
  corpo.replaceChildren();
  for (const c of dados.caixas) {
    const tr = el("tr");
    if (c.codigoErro === 5) tr.className = "usada";
    else if (c.codigoErro >= 1 && c.codigoErro <= 9999) tr.className = "erro";
    celula(tr, c.registro);
    celula(tr, c.serial);
    celula(tr, c.produto);
    celula(tr, c.descricao);
    celula(tr, numero(c.pesoBruto, quilos), "numero");
    celula(tr, numero(c.tara, quilos), "numero");
    celula(tr, numero(c.pesoLiquido, quilos), "numero");
    celula(tr, numero(c.qtd, inteiro), "numero");
    celula(tr, c.op === null ? "" : String(c.op));
    celula(tr, c.numero);
    celula(tr, c.mensagem);
    corpo.append(tr);
  }
  if (window.Chart) {
    const rotulos = dados.porDezMinutos.map((f) => f.inicio);
    const boas = dados.porDezMinutos.map((f) => f.caixas - f.rejeitadas);
    const ruins = dados.porDezMinutos.map((f) => f.rejeitadas);
    if (!graficoCaixas) {
      graficoCaixas = new Chart(document.getElementById("grafico-caixas"), {
        type: "bar",
        data: { labels: [], datasets: [
          { label: "Registradas", data: [], backgroundColor: "#008000" },
          { label: "Rejeitadas", data: [], backgroundColor: "#cc0000" }] },
        options: { locale: "pt-BR", animation: false, scales: { x: { stacked: true }, y: { stacked: true, beginAtZero: true } } },
      });
    }
    graficoCaixas.data.labels = rotulos;
    graficoCaixas.data.datasets[0].data = boas;
    graficoCaixas.data.datasets[1].data = ruins;
    graficoCaixas.update("none");
  }
}

function mostraErros(dados) {
  if (!window.Chart) return;
  const linha = dados.linhas.find((l) => l.id === linhaEscolhida);
  const erros = linha ? linha.erros : [];
  if (!graficoErros) {
    graficoErros = new Chart(document.getElementById("grafico-erros"), {
      type: "bar",
      data: { labels: [], datasets: [{ label: "Rejeições", data: [], backgroundColor: "#ff7575" }] },
      options: { locale: "pt-BR", animation: false, indexAxis: "y", scales: { x: { beginAtZero: true } } },
    });
  }
  graficoErros.data.labels = erros.map((e) => e.codigo);
  graficoErros.data.datasets[0].data = erros.map((e) => e.quantidade);
  graficoErros.update("none");
}

function mostraLotes(dados) {
  const corpo = document.querySelector("#lotes tbody");
  corpo.replaceChildren();
  for (const l of dados.lotes) {
    const tr = el("tr");
    celula(tr, l.sequencia === null ? "" : String(l.sequencia), "numero");
    celula(tr, l.etiqueta);
    celula(tr, numero(l.pesoProduzido, quilos) + " / " + numero(l.pesoLimite, quilos), "numero");
    celula(tr, numero(l.caixas, inteiro), "numero");
    celula(tr, numero(l.amostras, inteiro), "numero");
    celula(tr, l.situacao);
    corpo.append(tr);
  }
}

function avisa(mensagem) {
  const aviso = document.getElementById("aviso");
  if (mensagem === null) {
    aviso.hidden = true;
    aviso.textContent = "";
    document.body.classList.remove("desatualizado");
    return;
  }
  aviso.textContent = "Dados desatualizados" +
    (ultimaAtualizacao ? " desde " + ultimaAtualizacao : "") + ": " + mensagem;
  aviso.hidden = false;
  document.body.classList.add("desatualizado");
}

async function atualiza() {
  try {
    const linhas = await pede("api/lines");
    const quadro = document.getElementById("linhas");
    quadro.replaceChildren(...linhas.linhas.map(tile));
    ultimaAtualizacao = linhas.agora;
    document.getElementById("relogio").textContent = "Atualizado em " + linhas.agora;
    if (linhaEscolhida !== null) {
      const id = linhaEscolhida;
      const [caixas, lotes, erros] = await Promise.all([
        pede("api/lines/" + id + "/boxes?limit=50"),
        pede("api/lines/" + id + "/lots"),
        pede("api/errors"),
      ]);
      if (id === linhaEscolhida) {
        mostraCaixas(caixas);
        mostraLotes(lotes);
        mostraErros(erros);
      }
    }
    avisa(null);
  } catch (e) {
    avisa(e.message);
  }
}

async function ciclo() {
  await atualiza();
  setTimeout(ciclo, INTERVALO_MS);
}

document.addEventListener("DOMContentLoaded", () => {
  const pedida = new URLSearchParams(location.search).get("linha");
  if (pedida && /^[1-9][0-9]*$/.test(pedida)) {
    linhaEscolhida = Number(pedida);
    document.getElementById("detalhe").hidden = false;
  }
  ciclo();
});
