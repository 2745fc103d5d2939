#include "app/KOVApplication.h"

START_JUCE_APPLICATION(KOVApplication)
