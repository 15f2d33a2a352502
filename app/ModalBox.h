#pragma once
// The program's real modal box: a QMessageBox for a ModalQuestion, installed
// with SetModalBox at start-up. Main thread only.

#include "Control/ModalAnswerer.h"

int ShowModalBox(const ModalQuestion &question);
