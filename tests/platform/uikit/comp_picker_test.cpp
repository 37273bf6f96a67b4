/*
 * Checks the image picker and the crop editor through a delegate that records what it is told. The
 * picker tests use a temporary folder as the photo library and a function as the camera, so no
 * device or user is involved. A successful pick sends one record to the delegate, and a failed one
 * returns false and sends nothing. The crop tests feed rectangles in picture pixels and follow how
 * the editor corrects them before the done button delivers the result.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageCropEditor.h"
#include "platform/uikit/ImagePicker.h"
#include "platform/uikit/Window.h"

using namespace platform;

namespace {

// Copies what each callback passes, so the tests can look at it after the call has returned. The
// cropped image stays null until a crop is finished.
struct PickRecorder : ImagePickerDelegate, ImageCropEditorDelegate {
    std::vector<PickedMedia> picked;
    int cancels = 0;
    ImagePtr cropped;
    Rect cropRect;
    int cropCancels = 0;
    void imagePickerController_didFinishPickingMediaWithInfo(ImagePicker&, const PickedMedia& m) override {
        picked.push_back(m);
    }
    void imagePickerControllerDidCancel(ImagePicker&) override { ++cancels; }
    void imageCropEditor_didFinishCroppingImage(ImageCropEditor&, const ImagePtr& img, const Rect& r) override {
        cropped = img;
        cropRect = r;
    }
    void imageCropEditorDidCancel(ImageCropEditor&) override { ++cropCancels; }
};

class PickerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The main run loop is tied to the thread running the test and emptied, so work left by an
        // earlier test cannot run here.
        RunLoop::main().bindToCurrentThread();
        RunLoop::main().reset();
        ImagePicker::resetForTests();
        // Process id and test name keep the folder apart from those of tests running in parallel.
        dir = std::filesystem::temp_directory_path() /
              ("kuv-picker-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        ImagePicker::setLibraryDirectory(dir.string());
    }
    void TearDown() override {
        // The picker is reset before the folder it was pointed at is deleted.
        ImagePicker::resetForTests();
        std::filesystem::remove_all(dir);
        Window::resetAll();
    }
    std::string writePicture(const std::string& name, int w, int h) {
        auto img = Image::solidColor(w, h, Color8{10, 200, 30, 255});
        std::string path = (dir / name).string();
        // EXPECT rather than ASSERT, since a fatal assertion returns without a value and does not
        // compile in a function that returns one.
        EXPECT_TRUE(img->writePNG(path));
        return path;
    }
    std::filesystem::path dir;
};

TEST_F(PickerTest, LibraryPicturesFromAFolder) {
    writePicture("b.png", 40, 20);
    writePicture("a.png", 30, 60);
    files::writeAtomic((dir / "notes.txt").string(), "not a picture");
    // This one gets into the library list and fails only when it is picked, while notes.txt is
    // left out of the list altogether.
    files::writeAtomic((dir / "broken.png").string(), "\x89PNG broken");
    auto picker = ImagePicker::create();
    auto rec = std::make_shared<PickRecorder>();
    picker->setDelegate(rec);
    auto paths = picker->libraryImagePaths();
    ASSERT_EQ(paths.size(), 3u);  // a.png, b.png, broken.png (by name)
    EXPECT_EQ(files::lastPathComponent(paths[0]), "a.png");

    // Index 1 is b.png, recognised by its width of 40; the files were written in the opposite
    // order to show that the list is sorted.
    EXPECT_TRUE(picker->pickLibraryImageAtIndex(1));
    ASSERT_EQ(rec->picked.size(), 1u);
    EXPECT_EQ(rec->picked[0].originalImage->pixelWidth(), 40);
    EXPECT_EQ(rec->picked[0].editedImage, nullptr);
    EXPECT_EQ(rec->picked[0].referenceURL, "file://" + paths[1]);

    // A file that is no picture, a missing one, an index out of range: nothing chosen, nobody told.
    EXPECT_FALSE(picker->pickLibraryImageAtIndex(2));
    EXPECT_FALSE(picker->pickImageAtPath((dir / "missing.png").string()));
    EXPECT_FALSE(picker->pickLibraryImageAtIndex(9));
    EXPECT_FALSE(picker->pickImage(nullptr));
    EXPECT_EQ(rec->picked.size(), 1u);

    picker->setAllowsEditing(true);
    EXPECT_TRUE(picker->pickImageAtPath(paths[0]));  // 30 x 60: the centred square
    // The side is the shorter edge, 30, and the spare height is split evenly: (60 - 30) / 2 = 15.
    EXPECT_EQ(rec->picked[1].cropRect, (Rect{0, 15, 30, 30}));
    EXPECT_EQ(rec->picked[1].editedImage->pixelWidth(), 30);
    EXPECT_EQ(rec->picked[1].editedImage->pixelHeight(), 30);
    picker->cancel();
    EXPECT_EQ(rec->cancels, 1);
    EXPECT_GT(picker->view()->subviews().size(), 3u);  // title and thumbnails
}

TEST_F(PickerTest, CameraNeedsTheSourceAndAProvider) {
    auto picker = ImagePicker::create();
    auto rec = std::make_shared<PickRecorder>();
    picker->setDelegate(rec);
    picker->setSourceType(ImagePickerSourceType::Camera);
    EXPECT_FALSE(ImagePicker::isSourceTypeAvailable(ImagePickerSourceType::Camera));
    // Taking a picture needs both an available source and a provider. The steps add one at a time,
    // and the delegate hears of the last attempt alone.
    EXPECT_FALSE(picker->takePicture());
    ImagePicker::setSourceTypeAvailable(ImagePickerSourceType::Camera, true);
    EXPECT_FALSE(picker->takePicture());  // no shot to give
    ImagePicker::setCameraProvider([] { return Image::solidColor(8, 6, Color8{}); });
    EXPECT_TRUE(picker->takePicture());
    ASSERT_EQ(rec->picked.size(), 1u);
    EXPECT_EQ(rec->picked[0].originalImage->pixelHeight(), 6);
}

TEST_F(PickerTest, CropEditorKeepsTheFrameInsideThePicture) {
    auto img = Image::solidColor(200, 100, Color8{1, 2, 3, 255});
    auto editor = ImageCropEditor::initWithImage(img);
    auto rec = std::make_shared<PickRecorder>();
    editor->setDelegate(rec);
    EXPECT_EQ(editor->cropRect(), (Rect{0, 0, 200, 100}));
    editor->setKeepingCropAspectRatio(true);  // square by default: the largest centred square
    // The side is the picture's height, 100, so x is (200 - 100) / 2 = 50.
    EXPECT_EQ(editor->cropRect(), (Rect{50, 0, 100, 100}));

    // In the first two rows the size survives and the origin gives way: for the far corner, 200 -
    // 40 = 160 and 100 - 40 = 60. In the last two the size itself is corrected.
    struct Case {
        Rect asked;
        Rect kept;
    } cases[] = {
        {{-20, -20, 50, 50}, {0, 0, 50, 50}},     // pushed back inside
        {{190, 90, 40, 40}, {160, 60, 40, 40}},   // pushed back from the far corner
        {{0, 0, 400, 10}, {0, 0, 100, 100}},      // too wide for the ratio: fits by height
        {{10, 10, 2, 2}, {10, 10, 16, 16}},       // not smaller than the minimum
    };
    for (auto& c : cases) {
        editor->setCropRect(c.asked);
        EXPECT_EQ(editor->cropRect(), c.kept);
    }
    editor->setCropRect({40, 20, 60, 60});
    editor->moveCropRectBy(500, 0);
    // 40 + 500 is stopped at 200 - 60 = 140; y and the size do not change.
    EXPECT_EQ(editor->cropRect(), (Rect{140, 20, 60, 60}));
    editor->scaleCropRect(0.5);
    // Scaling keeps the centre at 170, 50: half of 60 is 30, so the origin moves to 170 - 15 and
    // 50 - 15.
    EXPECT_EQ(editor->cropRect(), (Rect{155, 35, 30, 30}));

    // The buttons of the editor's view finish or cancel.
    editor->view();
    // This fixture clears windows on teardown only, so the test starts from an empty list before
    // it hosts the editor's view.
    Window::resetAll();
    auto window = Window::create();
    window->makeKeyAndVisible();
    window->addSubview(editor->view());
    editor->doneButton()->simulateTap();
    ASSERT_NE(rec->cropped, nullptr);
    // The output has the pixel size of the crop rectangle, not the size at which it is drawn in
    // the view.
    EXPECT_EQ(rec->cropped->pixelWidth(), 30);
    EXPECT_EQ(rec->cropRect, (Rect{155, 35, 30, 30}));
    // Finishing does not switch the editor off: a later tap on cancel still reaches the delegate.
    editor->cancelButton()->simulateTap();
    EXPECT_EQ(rec->cropCancels, 1);
    EXPECT_TRUE(editor->imageFrameInView().contains(editor->cropFrameInView()));

    // An editor without a picture must accept a crop rectangle and answer null, not fail.
    auto none = ImageCropEditor::initWithImage(nullptr);
    none->setCropRect({0, 0, 10, 10});
    EXPECT_EQ(none->croppedImage(), nullptr);
}

}  // namespace
