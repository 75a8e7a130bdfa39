// A fixture that gives each test a fresh, private TALLOWBOX_HOME, removed afterwards.
#pragma once

#include <string>

#include <gtest/gtest.h>

class TempHome
{
  public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::string& Path() const { return path_; }
    // Writes a file (creating its folders) and returns its path.
    std::string WriteFile(const std::string& relative, const std::string& contents) const;

  private:
    std::string path_;
    std::string previous_;
    bool hadPrevious_ = false;
};

class TempHomeTest : public ::testing::Test
{
  protected:
    TempHome home;
};

std::string ReadWholeFile(const std::string& path);
