#include "Gmap_Cef_Model.h"

#include "BrowserManager.h"

Gmap_Cef_Model::Gmap_Cef_Model(QObject* parent) : QObject(parent), m_page(*this) {}

Gmap_Cef_Model::~Gmap_Cef_Model()
{
    BrowserManager::Dispose(*this);
}
