// The "avi" viewer: the movie player over the whole viewer; portrait only, as the base.
#pragma once

#include "app/viewers/media/MovieExtensionViewController.h"

class avi_ExtensionViewController : public MovieExtensionViewController
{
  public:
    avi_ExtensionViewController();
};
