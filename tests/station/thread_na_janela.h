#pragma once
// The demo plant in memory with a real station window (offscreen) on one of its lines and a
// reading thread created on it but never started: the thread's routines are called directly.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>

#include "planta_demo.h"
#include "platform/ui/messagebox.h"
#include "station/f_producao_automatizada.h"
#include "station/thread_leitura.h"

class ThreadNaJanela : public ::testing::Test, protected PlantaDemo {
  protected:
    // Opens the window on the line and creates the thread.
    void abre(const char* linha) {
        hoje = numero("select trunc(sysdate) from dual");
        ui::setAnswerer([](const ui::Box&) { return ui::Result::Ok; });
        janela = new TF_ProducaoAutomatizada;
        janela->show();
        QCoreApplication::processEvents();
        const int i = janela->DBLookupComboBox1->findText(linha);
        ASSERT_GE(i, 0);
        janela->DBLookupComboBox1->setCurrentIndex(i);
        QCoreApplication::processEvents();
        thread = std::make_shared<TThreadLeitura>(janela);
    }
    void TearDown() override {
        thread.reset();
        if (janela) {
            janela->close();
            delete janela;
        }
        ui::setAnswerer(nullptr);
    }

    TF_ProducaoAutomatizada* janela = nullptr;
    std::shared_ptr<TThreadLeitura> thread;
    double hoje = 0;
};
