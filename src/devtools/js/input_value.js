function () {
    if (this instanceof HTMLInputElement || this instanceof HTMLTextAreaElement ||
        this instanceof HTMLSelectElement) {
        return this.value;
    }
    throw new Error('Node is not an <input>, <textarea> or <select> element');
}
